#include "cli/ProgressLine.h"

#include "backup/BackupRun.h"
#include "cli/SongTable.h"
#include "platform/Megabytes.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The terminal's width in cells, read at each redraw since it may change.
size_t TerminalWidth()
{
    winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

} // namespace

ProgressLine::ProgressLine() : m_enabled(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine()
{
    Finish();
}

void ProgressLine::Update(const std::string& text, bool force)
{
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_shown && now - m_last < std::chrono::milliseconds(100))
        return;
    m_last = now;
    m_shown = true;
    // \r back to the start, \x1b[K clears what a longer earlier text left;
    // the last cell stays free, as some terminals wrap on writing it.
    std::fprintf(stderr, "\r%s\x1b[K", CutToWidth(text, TerminalWidth() - 1).c_str());
    std::fflush(stderr);
}

void ProgressLine::Finish()
{
    if (!m_shown)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}

std::string BackupProgressText(const BackupProgress& progress)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f MB/s", progress.bytesPerSecond / (1 << 20));
    std::string text = "バックアップ中: " + std::to_string(progress.songsDone) + " / " +
        std::to_string(progress.songs) + " 曲  " + std::to_string(ToMegabytes(progress.bytesDone)) + " / " +
        std::to_string(ToMegabytes(progress.bytes)) + " MB  " + rate;
    if (progress.fileInHand.empty())
        return text;
    text += "  " + PlainText(progress.fileInHand);
    if (progress.fileBytes > 0)
        text += " (" + std::to_string(ToMegabytes(progress.fileBytesDone)) + " / " +
            std::to_string(ToMegabytes(progress.fileBytes)) + " MB)";
    return text;
}
