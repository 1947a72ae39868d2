/*
 * Keeps one 64-bit state and turns it into integers, fractions and yes/no answers; every draw
 * passes through next(), so equal seeds and an equal order of calls give equal results.
 */
#include "SampleRandom.h"

namespace {

quint64 splitmix(quint64 &state)
{
    quint64 z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

SampleRandom::SampleRandom(quint64 seed) : m_state(seed) {}

quint64 SampleRandom::derive(quint64 seed, quint64 salt)
{
    quint64 state = seed ^ (salt * 0xD1342543DE82EF95ULL);
    splitmix(state);
    return splitmix(state);
}

quint64 SampleRandom::derive(quint64 seed, quint64 salt1, quint64 salt2)
{
    return derive(derive(seed, salt1), salt2);
}

quint64 SampleRandom::next()
{
    return splitmix(m_state);
}

quint32 SampleRandom::below(quint32 bound)
{
    // A bound of 0 or 1 returns without drawing, so the state does not advance.
    if (bound <= 1)
        return 0;
    // Scales the top 32 bits: with bound 10, a half-way value of 0x80000000 gives 5.
    return quint32((next() >> 32) * bound >> 32);
}

int SampleRandom::range(int lowest, int highest)
{
    if (highest <= lowest)
        return lowest;
    return lowest + int(below(quint32(highest - lowest + 1)));
}

double SampleRandom::real()
{
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

bool SampleRandom::chance(double probability)
{
    return real() < probability;
}
