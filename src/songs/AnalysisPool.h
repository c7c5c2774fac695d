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
// Songs go to the threads in batches of consecutive songs. Handing a batch
// over costs some microseconds, about what one analysis costs when the file
// comes from the page cache: there a batch is many songs, so the threads
// share the work at little cost. Once analyses take as long as device reads
// (a freshly plugged iPod), a batch is one song, so that every thread has a
// read in flight; adaptive pools start the first way, others the second. A
// taker that would wait for songs nobody has begun analyses them itself.
// Without threads (none could be started) every song is analysed as it is
// given.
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
        std::vector<std::unique_ptr<CSongInfo>> songs;
        size_t taken = 0;  // songs handed back so far
        bool open = true;  // still being filled: no thread may take it
        bool done = false;
    };

    void Work();
    // Analyses the job at index outside the lock, held on entry and return.
    void Analyse(std::unique_lock<std::mutex>& lock, size_t index);
    // Takes an analysis's duration into account: a run of slow ones makes
    // every song a batch of its own.
    void Record(std::chrono::steady_clock::duration took);
    // Closes the last job, so a thread may take it; gives whether to wake one.
    bool CloseLast();
    // Closed jobs no thread has begun.
    size_t Unstarted() const;

    const bool m_adaptive;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    // In the order given; references stay valid while others are added or
    // taken at the ends.
    std::deque<Job> m_jobs;
    uint64_t m_taken = 0;   // jobs taken from the front so far
    uint64_t m_started = 0; // jobs begun so far, counted like m_taken
    size_t m_pending = 0;   // songs given and not taken
    int m_busy = 0;
    int m_idle = 0;         // threads waiting for work
    bool m_waiting = false; // the taker waits for the oldest song
    bool m_stop = false;
    bool m_slow = false;    // analyses take as long as device reads
    int m_slowRun = 0;      // analyses in a row that took as long as a device read
    std::vector<std::thread> m_threads;
};
