#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>

// While an object lives, Ctrl-C (SIGINT), SIGTERM and SIGHUP no longer end
// the process: the first sets the watched abort flag, so the work stops the
// way the window's abort button stops it and what was done can be reported;
// every later one also sets the abandon flag, which gives up the copy in hand.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on signals go to these flags; a signal that came earlier is
    // passed on to them at once, so none is lost between two stages.
    void Watch(std::atomic<int32_t>& abort, std::atomic<int32_t>* abandon = nullptr);
    // Signals received so far.
    int32_t Count() const;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[3] {};
};
