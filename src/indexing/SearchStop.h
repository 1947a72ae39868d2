#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// Tells a running search to end: because the user asked for it (a new query in the tab, the tab closed,
// sign-out, exit) or because its time is up. Any thread may ask; the threads doing the search poll it
// often, between batches of postings, so that it ends within a few milliseconds.
class SearchStop
{
public:
    enum Reason : int { NotStopped = 0, Requested = 1, TimeUp = 2 };

    // A budget of zero or less sets no time limit. Made while every search is being stopped, it starts
    // stopped.
    explicit SearchStop(std::chrono::milliseconds budget = std::chrono::milliseconds::zero());
    ~SearchStop();
    SearchStop(const SearchStop &) = delete;
    SearchStop &operator=(const SearchStop &) = delete;

    // Sign-out and exit: stops every search that runs, and, until allowed again, every search that starts,
    // so that the indexes can be released without waiting for any of them.
    static void stopAll();
    static void allowAll();
    // Whether every search is being stopped now: work a search started that holds no stop of its own, such
    // as the writing of a page of its results, looks here and ends.
    static bool allStopped();

    // Where every stop reads the time: the steady clock, or a clock a test puts in place, so that a budget
    // ends at the point of the search the test chooses however fast the machine is. Null brings the steady
    // clock back.
    using Clock = std::chrono::steady_clock::time_point (*)();
    static void setClock(Clock clock);

    void request();
    // Whether the work should end now. Reads the clock every few calls only.
    bool stopped();
    // Throws Lucene::RuntimeException ("Search rejected" or "Search time is up") when stopped().
    void check();
    Reason reason() const { return Reason(m_reason.load()); }
    // Once the time is up, what was found is still turned into results: from here on only a request stops.
    void allowPartialWork() { m_partialWork.store(true); }
    // Called with a search's failure at hand: true when the failure is the end of its time, and the search
    // may then go on to show what it found (allowPartialWork). Throws "Search rejected" when a request to
    // stop came; false for any other failure.
    bool timeIsUp();

private:
    std::atomic<int> m_reason{NotStopped};
    std::atomic<bool> m_partialWork{false};
    std::atomic<uint32_t> m_calls{0};
    const bool m_timed;
    const std::chrono::steady_clock::time_point m_deadline;
};
