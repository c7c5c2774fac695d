#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class QObject;
class QTimerEvent;

// The worker thread of a progress box and the 500 ms poll that watches it.
// The worker's end is stored with release and read with acquire, so the box
// that sees the worker ended also sees everything the worker wrote. A worker
// the system refuses to start counts as ended: the first tick ends the box.
// The box joins the worker (End) before it returns.
class WorkerThread {
public:
    // poller receives the ticks as timer events; it must outlive the poll.
    explicit WorkerThread(QObject& poller);
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Joins a worker still running, never leaving a thread behind.
    ~WorkerThread();

    // Runs work on a new thread, then afterEnd (if any) on that thread once
    // the end is stored; starts the poll either way. False when the system
    // gave no thread: work never runs.
    bool Start(std::function<void()> work, std::function<void()> afterEnd = {});

    // True for a tick of the running poll; never once End has stopped it.
    bool IsTick(const QTimerEvent& event) const;
    bool IsPolling() const { return m_nTimer != 0; }
    // The worker was started and has not ended yet.
    bool IsRunning() const;

    // Stops the poll and joins the worker; call once the worker has ended or
    // has been told to stop.
    void End();

private:
    QObject& m_poller;
    std::thread m_thread;
    std::atomic<int32_t> m_bFinished{0};
    int m_nTimer = 0;
};
