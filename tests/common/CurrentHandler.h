#pragma once

#include <QScopeGuard>
#include <QThread>

#include <atomic>

namespace kestrova::test {

// The one object a process-wide message handler hands each message to, while it lives. Messages come on any
// thread, from work an earlier test left behind too: the object is found only once it is whole, and it goes only
// once no message is under way through it.
template <typename Owner>
class CurrentHandler
{
public:
    // Found from now on; the handler is installed before.
    static void publish(Owner *owner) { s_current.store(owner); }
    // No longer found; returns once every message under way through it is done.
    static void withdraw()
    {
        s_current.store(nullptr);
        while (s_inUse.load() != 0)
            QThread::yieldCurrentThread();
    }
    // Calls use with the object, when there is one.
    template <typename Use>
    static void with(Use use)
    {
        s_inUse.fetch_add(1);
        const auto done = qScopeGuard([] { s_inUse.fetch_sub(1); });
        if (Owner *owner = s_current.load())
            use(*owner);
    }

private:
    static inline std::atomic<Owner *> s_current = nullptr;
    static inline std::atomic<int> s_inUse = 0;
};

} // namespace kestrova::test
