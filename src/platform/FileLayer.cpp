#include "platform/FileLayer.h"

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
