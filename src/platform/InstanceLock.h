#pragma once

#include <string>

// The single-instance rule: an exclusive lock on a file that only the user
// can open. The kernel drops the lock when the holder ends, even when it dies.
class CInstanceLock {
public:
    // $XDG_RUNTIME_DIR/MyAppMutex, else /tmp/MyAppMutex-<uid>.
    static std::string DefaultPath();

    explicit CInstanceLock(std::string path = DefaultPath());
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the lock without waiting; false when another instance holds it
    // (or the lock file cannot be opened).
    bool TryLock();

private:
    std::string m_path;
    int m_fd = -1;
};
