#pragma once

#include <chrono>
#include <string>

// A one-line progress display on standard error, shown only on a terminal
// and redrawn at most ten times a second so it never slows the work.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(const std::string& text, bool force = false);
    // Removes the line.
    void Finish();

private:
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last;
};
