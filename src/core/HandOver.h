#pragma once

#include <type_traits>
#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_THREAD_SANITIZER
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(KESTROVA_THREAD_SANITIZER)
#define KESTROVA_THREAD_SANITIZER
#endif

#ifdef KESTROVA_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// ThreadSanitizer sees the program's own locks and atomics but not Qt's, which is not built with it: what a queued
// call, a pool task, a future's end or a thread's end hands from one thread to another arrives, to its eyes, in no
// order at all. The program tells it where the data is handed over; in any other build all of this is nothing.
namespace HandOver {

// What the calling thread did so far comes before what any thread does after a later receive() of the same key.
inline void send([[maybe_unused]] const void *key)
{
#ifdef KESTROVA_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(key));
#endif
}

inline void receive([[maybe_unused]] const void *key)
{
#ifdef KESTROVA_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(key));
#endif
}

#ifdef KESTROVA_THREAD_SANITIZER
// A call that Qt keeps for another thread to run, or lets go of on another thread (a queued call, a connection, a
// pool task). Each move or copy receives from where the call was and sends from its new place, the last of them
// being where Qt keeps it; the call receives there before it reads anything of its own and sends when it is done,
// and its end receives, on whichever thread lets go of it last.
template <typename Call>
class Carried
{
public:
    explicit Carried(Call call)
        : m_call(std::move(call))
    {
        send(this);
    }
    Carried(Carried &&other)
        : m_call(taken(other))
    {
        send(this);
    }
    Carried(const Carried &other)
        : m_call(copied(other))
    {
        send(this);
    }
    Carried &operator=(const Carried &) = delete;
    ~Carried() { receive(this); }

    template <typename... Args>
        requires std::is_invocable_v<Call &, Args...>
    decltype(auto) operator()(Args &&...args)
    {
        receive(this);
        const Done done{this};
        return m_call(std::forward<Args>(args)...);
    }

private:
    struct Done
    {
        const void *key;
        ~Done() { send(key); }
    };

    static Call &&taken(Carried &other)
    {
        receive(&other);
        return std::move(other.m_call);
    }
    static const Call &copied(const Carried &other)
    {
        receive(&other);
        return other.m_call;
    }

    Call m_call;
};
#endif

// The call as it is handed to Qt for another thread to run.
template <typename Call>
auto carried(Call call)
{
#ifdef KESTROVA_THREAD_SANITIZER
    return Carried<Call>(std::move(call));
#else
    return call;
#endif
}

} // namespace HandOver
