#include "songs/AnalysisPool.h"

#include <system_error>

namespace {

using std::chrono::microseconds;

// A device read takes from some tens of microseconds (flash behind a fast
// bus) to several milliseconds (a hard disk); an analysis from the page
// cache a few.
constexpr microseconds kDeviceRead{25};
constexpr int kSlowRun = 4;
// Songs in a batch while analyses are quick.
constexpr size_t kQuickBatch = 32;

} // namespace

CAnalysisPool::CAnalysisPool(int threads, bool adaptive) : m_adaptive(adaptive), m_slow(!adaptive)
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

size_t CAnalysisPool::Unstarted() const
{
    const auto notBegun = static_cast<size_t>(m_taken + m_jobs.size() - m_started);
    return notBegun - (!m_jobs.empty() && m_jobs.back().open ? 1 : 0);
}

bool CAnalysisPool::CloseLast()
{
    if (m_jobs.empty() || !m_jobs.back().open)
        return false;
    m_jobs.back().open = false;
    return m_idle > 0;
}

void CAnalysisPool::Submit(std::unique_ptr<CSongInfo> song)
{
    std::unique_lock lock(m_lock);
    if (m_jobs.empty() || !m_jobs.back().open)
        m_jobs.emplace_back();
    m_jobs.back().songs.push_back(std::move(song));
    ++m_pending;
    if (m_threads.empty()) {
        m_jobs.back().open = false;
        ++m_started;
        Analyse(lock, m_jobs.size() - 1);
        return;
    }
    if (m_jobs.back().songs.size() < (m_slow ? 1 : kQuickBatch))
        return;
    const bool wake = CloseLast();
    lock.unlock();
    if (wake)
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
        if (m_jobs.size() == 1 && m_jobs.front().open)
            m_jobs.front().open = false;
        while (!m_jobs.front().done) {
            if (m_started == m_taken) {
                // Nobody has begun it: quicker to analyse it than to wait.
                ++m_started;
                Analyse(lock, 0);
            } else {
                m_waiting = true;
                m_finished.wait(lock, [this] { return m_jobs.front().done; });
                m_waiting = false;
            }
        }
    }
    Job& front = m_jobs.front();
    std::unique_ptr<CSongInfo> song = std::move(front.songs[front.taken++]);
    --m_pending;
    if (front.taken == front.songs.size()) {
        m_jobs.pop_front();
        ++m_taken;
    }
    return song;
}

size_t CAnalysisPool::Pending()
{
    const std::lock_guard lock(m_lock);
    return m_pending;
}

void CAnalysisPool::Cancel()
{
    std::unique_lock lock(m_lock);
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(m_started - m_taken), m_jobs.end());
    m_finished.wait(lock, [this] { return m_busy == 0; });
    m_taken += m_jobs.size();
    m_jobs.clear();
    m_pending = 0;
}

void CAnalysisPool::Analyse(std::unique_lock<std::mutex>& lock, size_t index)
{
    Job& job = m_jobs[index];
    ++m_busy;
    lock.unlock();
    std::vector<std::chrono::steady_clock::duration> took;
    took.reserve(job.songs.size());
    for (const std::unique_ptr<CSongInfo>& song : job.songs) {
        const auto start = std::chrono::steady_clock::now();
        song->Analyse();
        took.push_back(std::chrono::steady_clock::now() - start);
    }
    lock.lock();
    job.done = true;
    --m_busy;
    for (const auto duration : took)
        Record(duration);
}

void CAnalysisPool::Record(std::chrono::steady_clock::duration took)
{
    // A run of slow analyses, not one late one: a busy machine delays any.
    m_slowRun = took > kDeviceRead ? m_slowRun + 1 : 0;
    if (m_adaptive && m_slowRun >= kSlowRun && !m_slow) {
        m_slow = true;
        // The batch being filled goes now, and every song after it alone.
        if (CloseLast())
            m_work.notify_one();
    }
}

void CAnalysisPool::Work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_stop || Unstarted() > 0; });
        --m_idle;
        if (m_stop)
            return;
        const auto index = static_cast<size_t>(m_started - m_taken);
        ++m_started;
        // More queued than this thread takes: wake another.
        if (m_idle > 0 && Unstarted() > 0)
            m_work.notify_one();
        Analyse(lock, index);
        if (m_waiting || m_busy == 0)
            m_finished.notify_all();
    }
}
