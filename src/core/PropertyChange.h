#pragma once

// Stores a property's new value and emits its change signal, only when the value differs.
template<typename Object, typename Member, typename Value, typename Signal>
void assignAndNotify(Object *object, Member &member, const Value &value, Signal changed)
{
    if (member == value)
        return;
    member = value;
    emit(object->*changed)();
}
