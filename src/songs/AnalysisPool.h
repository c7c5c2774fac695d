#pragma once

#include "songs/CSongInfo.h"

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
// given. Without threads (none could be started) each song is analysed as
// it is given.
class CAnalysisPool {
public:
    explicit CAnalysisPool(int threads);
    ~CAnalysisPool();
    CAnalysisPool(const CAnalysisPool&) = delete;
    CAnalysisPool& operator=(const CAnalysisPool&) = delete;

    void Submit(std::unique_ptr<CSongInfo> song);
    // The oldest song given and not yet taken, once analysed; with wait, waits
    // for its analysis. Null when there is none, or without wait when it is
    // not analysed yet.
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

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    // In the order given; references stay valid while others are added or
    // taken at the ends.
    std::deque<Job> m_jobs;
    uint64_t m_taken = 0;   // jobs taken from the front so far
    uint64_t m_started = 0; // jobs a thread has begun, counted like m_taken
    int m_busy = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
