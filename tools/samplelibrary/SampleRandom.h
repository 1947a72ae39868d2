#pragma once

#include <QList>
#include <QtGlobal>

// The generator's own random numbers (splitmix64): the standard distributions are free to differ
// between library versions, and the library must come out byte for byte the same everywhere.
class SampleRandom
{
public:
    explicit SampleRandom(quint64 seed);

    // A seed for an independent stream, so that one book or one section can be made without the others.
    static quint64 derive(quint64 seed, quint64 salt);
    static quint64 derive(quint64 seed, quint64 salt1, quint64 salt2);

    quint64 next();
    // 0 <= value < bound (bound >= 1)
    quint32 below(quint32 bound);
    // lowest <= value <= highest
    int range(int lowest, int highest);
    // 0 <= value < 1
    double real();
    bool chance(double probability);

    template<typename T>
    const T &pick(const QList<T> &list)
    {
        return list.at(int(below(quint32(list.size()))));
    }

private:
    quint64 m_state;
};
