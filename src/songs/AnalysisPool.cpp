#include "songs/AnalysisPool.h"

#include <system_error>

CAnalysisPool::CAnalysisPool(int threads)
{
    try {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back(&CAnalysisPool::Work, this);
    } catch (const std::system_error&) {
        // Fewer threads, or none: the songs are still analysed.
    }
}

CAnalysisPool::~CAnalysisPool()
{
    Cancel();
    {
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void CAnalysisPool::Submit(std::unique_ptr<CSongInfo> song)
{
    if (m_threads.empty()) {
        song->Analyse();
        const std::lock_guard lock(m_lock);
        m_jobs.push_back({std::move(song), true});
        ++m_started;
        return;
    }
    {
        const std::lock_guard lock(m_lock);
        m_jobs.push_back({std::move(song), false});
    }
    m_work.notify_one();
}

std::unique_ptr<CSongInfo> CAnalysisPool::TakeOldest(bool wait)
{
    std::unique_lock lock(m_lock);
    if (m_jobs.empty())
        return nullptr;
    if (!m_jobs.front().done) {
        if (!wait)
            return nullptr;
        m_finished.wait(lock, [this] { return m_jobs.front().done; });
    }
    std::unique_ptr<CSongInfo> song = std::move(m_jobs.front().song);
    m_jobs.pop_front();
    ++m_taken;
    return song;
}

size_t CAnalysisPool::Pending()
{
    const std::lock_guard lock(m_lock);
    return m_jobs.size();
}

void CAnalysisPool::Cancel()
{
    std::unique_lock lock(m_lock);
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(m_started - m_taken), m_jobs.end());
    m_finished.wait(lock, [this] { return m_busy == 0; });
    m_taken += m_jobs.size();
    m_jobs.clear();
}

void CAnalysisPool::Work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_work.wait(lock, [this] { return m_stop || m_started < m_taken + m_jobs.size(); });
        if (m_stop)
            return;
        Job& job = m_jobs[static_cast<size_t>(m_started - m_taken)];
        ++m_started;
        ++m_busy;
        lock.unlock();
        job.song->Analyse();
        lock.lock();
        job.done = true;
        --m_busy;
        m_finished.notify_all();
    }
}
