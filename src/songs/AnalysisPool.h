#pragma once

#include "songs/CSongInfo.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Analyses song files on a few threads, so that many reads are in flight
// while the folder walk goes on; songs are taken back in the order they were
// given.
//
// Reads from a device (a freshly plugged iPod) want many threads waiting at
// once; an analysis from the page cache costs about what handing it to
// another thread costs. So, when adaptive, songs are analysed at once on the
// giving thread until analyses take as long as device reads, and from then
// on, for the rest of the search, go to the threads. A taker that would wait
// for a song nobody has begun analyses it itself. Without threads (none
// could be started) every song is analysed as it is given.
class CAnalysisPool {
public:
    CAnalysisPool(int threads, bool adaptive);
    ~CAnalysisPool();
    CAnalysisPool(const CAnalysisPool&) = delete;
    CAnalysisPool& operator=(const CAnalysisPool&) = delete;

    void Submit(std::unique_ptr<CSongInfo> song);
    // The oldest song given and not yet taken, once analysed; with wait, waits
    // for its analysis (doing it, when no thread has begun it). Null when
    // there is none, or without wait when it is not analysed yet.
    std::unique_ptr<CSongInfo> TakeOldest(bool wait);
    // Songs given and not yet taken.
    size_t Pending();
    // Drops the songs not started, waits for those being analysed, and
    // drops them too.
    void Cancel();

private:
    struct Job {
        std::unique_ptr<CSongInfo> song;
        bool done = false;
    };

    void Work();
    // Analyses the job at index outside the lock, held on entry and return.
    void Analyse(std::unique_lock<std::mutex>& lock, size_t index);
    // Takes an analysis's duration into account: a run of slow ones turns
    // the pool to its threads.
    void Record(std::chrono::steady_clock::duration took);
    size_t Unstarted() const { return static_cast<size_t>(m_taken + m_jobs.size() - m_started); }

    const bool m_adaptive;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    // In the order given; references stay valid while others are added or
    // taken at the ends.
    std::deque<Job> m_jobs;
    uint64_t m_taken = 0;   // jobs taken from the front so far
    uint64_t m_started = 0; // jobs begun so far, counted like m_taken
    int m_busy = 0;
    int m_idle = 0;         // threads waiting for work
    bool m_waiting = false; // the taker waits for the oldest song
    bool m_stop = false;
    bool m_overlap = false; // songs go to the threads
    int m_slowRun = 0; // analyses in a row that took as long as a device read
    std::vector<std::thread> m_threads;
};
