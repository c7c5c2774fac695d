#include "platform/InstanceLock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string CInstanceLock::DefaultPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0')
        return std::string(runtime) + "/MyAppMutex";
    return "/tmp/MyAppMutex-" + std::to_string(::getuid());
}

CInstanceLock::CInstanceLock(std::string path) : m_path(std::move(path)) {}

CInstanceLock::~CInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool CInstanceLock::TryLock()
{
    if (m_fd < 0) {
        // O_NOFOLLOW: in a shared /tmp another user could plant a link here.
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return false;
    }
    return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}
