#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>

// While an object lives, Ctrl-C (SIGINT) sets the given abort flag instead of
// ending the process, so the work stops the way the window's abort button
// stops it and what was done can still be reported.
class InterruptToAbort {
public:
    explicit InterruptToAbort(std::atomic<int32_t>& flag);
    ~InterruptToAbort();
    InterruptToAbort(const InterruptToAbort&) = delete;
    InterruptToAbort& operator=(const InterruptToAbort&) = delete;

private:
    struct sigaction m_previous {};
};
