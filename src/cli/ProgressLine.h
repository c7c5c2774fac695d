#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct BackupProgress;

// A one-line progress display on standard error, shown only on a terminal,
// cut to the terminal's width so it never wraps, and redrawn at most ten
// times a second so it never slows the work.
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

// The backup's progress: songs done of all, bytes done of all (in MB), the
// rate copies are written at, and the name of the copy in hand with its bytes
// done of all, so that a large song is seen to move.
std::string BackupProgressText(const BackupProgress& progress);
