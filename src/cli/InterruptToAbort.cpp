/*
 * Routes SIGINT to a caller's flag through a global pointer, as a signal handler receives no
 * context of its own.
 */
#include "cli/InterruptToAbort.h"

namespace {

std::atomic<std::atomic<int32_t>*> g_abortFlag{nullptr};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void OnInterrupt(int)
{
    if (std::atomic<int32_t>* flag = g_abortFlag.load())
        flag->store(1);
}

} // namespace

InterruptToAbort::InterruptToAbort(std::atomic<int32_t>& flag)
{
    // Set before the handler is installed, so even the first signal finds the flag.
    g_abortFlag = &flag;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &m_previous);
}

InterruptToAbort::~InterruptToAbort()
{
    ::sigaction(SIGINT, &m_previous, nullptr);
    g_abortFlag = nullptr;
}
