/*
 * Runs a job on its own thread while a Qt timer on the poller lets its owner notice the end. Start
 * launches both, IsTick and IsRunning serve the timer handler, and End stops the timer and joins.
 */
#include "platform/ui/WorkerThread.h"

#include <QObject>
#include <QTimerEvent>

#include <system_error>
#include <utility>

namespace {

constexpr int kPollMilliseconds = 500;

} // namespace

WorkerThread::WorkerThread(QObject& poller) : m_poller(poller) {}

WorkerThread::~WorkerThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool WorkerThread::Start(std::function<void()> work, std::function<void()> afterEnd)
{
    m_bFinished.store(0, std::memory_order_relaxed);
    bool started = true;
    try {
        // End must come before another Start: assigning over a joinable std::thread terminates the
        // program.
        m_thread = std::thread([this, work = std::move(work), afterEnd = std::move(afterEnd)] {
            work();
            // Stored before afterEnd runs, so IsRunning can already be false while afterEnd is
            // still busy; the join in End waits for that too.
            m_bFinished.store(1, std::memory_order_release);
            if (afterEnd)
                afterEnd();
        });
    } catch (const std::system_error&) {
        started = false;
    }
    m_nTimer = m_poller.startTimer(kPollMilliseconds);
    return started;
}

bool WorkerThread::IsTick(const QTimerEvent& event) const
{
    return m_nTimer != 0 && event.timerId() == m_nTimer;
}

bool WorkerThread::IsRunning() const
{
    return m_thread.joinable() && m_bFinished.load(std::memory_order_acquire) == 0;
}

void WorkerThread::End()
{
    if (m_nTimer != 0) {
        m_poller.killTimer(m_nTimer);
        m_nTimer = 0;
    }
    if (m_thread.joinable())
        m_thread.join();
}
