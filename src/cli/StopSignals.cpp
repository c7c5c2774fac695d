/*
 * Turns stop signals into flags that running work can poll. OnStopSignal counts each signal in
 * g_count, and Pass sets the flags for that count: one sets abort, two or more set abandon as
 * well. This state is global because a signal handler is given no object, so only one StopSignals
 * may live at a time.
 */
#include "cli/StopSignals.h"

namespace {

std::atomic<int32_t> g_count{0};
std::atomic<std::atomic<int32_t>*> g_abort{nullptr};
std::atomic<std::atomic<int32_t>*> g_abandon{nullptr};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the flags are set from a signal handler");
static_assert(std::atomic<std::atomic<int32_t>*>::is_always_lock_free, "read from a signal handler");

void Pass(int32_t count)
{
    if (std::atomic<int32_t>* abort = g_abort.load(); abort != nullptr && count >= 1)
        abort->store(1);
    if (std::atomic<int32_t>* abandon = g_abandon.load(); abandon != nullptr && count >= 2)
        abandon->store(1);
}

extern "C" void OnStopSignal(int)
{
    Pass(g_count.fetch_add(1) + 1);
}

} // namespace

StopSignals::StopSignals()
{
    g_count = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // Interrupted calls go on: output and file work must not break off.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &m_previous[i]);
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_abort = nullptr;
    g_abandon = nullptr;
}

void StopSignals::Watch(std::atomic<int32_t>& abort, std::atomic<int32_t>* abandon)
{
    g_abort = &abort;
    g_abandon = abandon;
    // The flags are in place before the count is read, so a signal landing in between reaches them
    // through the handler or through this call.
    Pass(g_count.load());
}

int32_t StopSignals::Count() const
{
    return g_count.load();
}
