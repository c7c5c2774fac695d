#include "platform/FileLayer.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

DestFolder::DestFolder(int fd, std::string path, bool created) : m_fd(fd), m_path(std::move(path)), m_created(created)
{
}

DestFolder::~DestFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DestFolder::DestFolder(DestFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_created(other.m_created)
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
    }
    return *this;
}

PendingCopy::~PendingCopy()
{
    Drop();
}

PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : fd(std::exchange(other.fd, -1)), folderFd(other.folderFd), temporary(std::move(other.temporary)),
      name(std::move(other.name)), failIfExists(other.failIfExists), verify(other.verify), checksum(other.checksum)
{
}

PendingCopy& PendingCopy::operator=(PendingCopy&& other) noexcept
{
    if (this != &other) {
        Drop();
        fd = std::exchange(other.fd, -1);
        folderFd = other.folderFd;
        temporary = std::move(other.temporary);
        name = std::move(other.name);
        failIfExists = other.failIfExists;
        verify = other.verify;
        checksum = other.checksum;
    }
    return *this;
}

void PendingCopy::Drop()
{
    if (fd < 0)
        return;
    ::close(fd);
    ::unlinkat(folderFd, temporary.c_str(), 0);
    fd = -1;
}

FileResult IFileLayer::CopyFile(const std::string& source, const DestFolder& folder, const std::string& name,
                                bool failIfExists)
{
    PendingCopy pending;
    const FileResult written = WriteCopy(source, folder, name, failIfExists, pending);
    if (!written.Ok() || pending.Empty())
        return written;
    return CommitCopy(pending);
}
