/*
 * Holds the descriptors of an open destination folder and of a copy's temporary file, and joins
 * the two copy steps into one call. Moving either type leaves -1 behind, so just one object closes
 * the descriptor. A pending copy borrows its folder's descriptor, so that folder must stay open
 * until the copy is committed or dropped.
 */
#include "platform/FileLayer.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

DestFolder::DestFolder(int fd, std::string path, bool created, bool windowsNames)
    : m_fd(fd), m_path(std::move(path)), m_created(created), m_windowsNames(windowsNames)
{
}

DestFolder::~DestFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DestFolder::DestFolder(DestFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_created(other.m_created),
      m_windowsNames(other.m_windowsNames)
{
}

DestFolder& DestFolder::operator=(DestFolder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_created = other.m_created;
        m_windowsNames = other.m_windowsNames;
    }
    return *this;
}

PendingCopy::~PendingCopy()
{
    Drop();
}

PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : fd(std::exchange(other.fd, -1)), folderFd(other.folderFd), temporary(std::move(other.temporary)),
      ticket(other.ticket), name(std::move(other.name)), replaces(other.replaces), verify(other.verify),
      facts(other.facts)
{
}

PendingCopy& PendingCopy::operator=(PendingCopy&& other) noexcept
{
    if (this != &other) {
        // A copy still held here must lose its temporary file before fd and temporary are
        // overwritten, or the file would stay behind.
        Drop();
        fd = std::exchange(other.fd, -1);
        folderFd = other.folderFd;
        temporary = std::move(other.temporary);
        ticket = other.ticket;
        name = std::move(other.name);
        replaces = other.replaces;
        verify = other.verify;
        facts = other.facts;
    }
    return *this;
}

void PendingCopy::Drop()
{
    if (fd < 0)
        return;
    ::close(fd);
    // An unnamed file goes with its descriptor.
    if (!temporary.empty())
        ::unlinkat(folderFd, temporary.c_str(), 0);
    // Makes a second call, such as the destructor's, do nothing rather than close a number since
    // reused.
    fd = -1;
}

bool KeptTime(int64_t kept, int64_t given)
{
    constexpr int64_t kSecond = 1000000000;
    if (kept == given)
        return true;
    // Rounds down below zero too: -1 ns gives second -1, where plain division gives 0.
    const auto seconds = [](int64_t time) { return time >= 0 ? time / kSecond : -((-time + kSecond - 1) / kSecond); };
    if (kept - seconds(kept) * kSecond != 0)
        return false;
    const int64_t keptSeconds = seconds(kept);
    const int64_t givenSeconds = seconds(given);
    // Given 7.5 s, a kept 7 s passes, and so does 6 s (7 with its lowest bit cleared); 8 s does
    // not.
    return keptSeconds == givenSeconds || keptSeconds == (givenSeconds & ~int64_t{1});
}

FileResult IFileLayer::CopyFile(const std::string& source, const DestFolder& folder, const std::string& name,
                                const FileIdentity& replaces, CopyFacts* made)
{
    PendingCopy pending;
    FileResult result = WriteCopy(source, folder, name, replaces, pending);
    if (result.Ok() && !pending.Empty())
        result = CommitCopy(pending);
    // Dropping a copy leaves its facts in place; they are handed over after a failure too.
    if (made != nullptr)
        *made = pending.facts;
    return result;
}
