#pragma once

#include <string>

// The single-instance rule: an exclusive lock on a file that only the user
// can open. The kernel drops the lock when the holder ends, even when it dies.
class CInstanceLock {
public:
    // $XDG_RUNTIME_DIR/MyAppMutex; without a runtime folder, MyAppMutex in
    // $XDG_CACHE_HOME/merrowby (else ~/.cache/merrowby), a folder only the
    // user can write, which TryLock makes (mode 0700) when it is missing.
    static std::string DefaultPath();

    explicit CInstanceLock(std::string path = DefaultPath());
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the lock without waiting; false when another instance holds it,
    // or when it cannot be taken at all (see Problem). A lock file that is
    // a link, not a plain file, not the user's own, or in a folder others
    // can write (where another user could have made it first) is not used.
    bool TryLock();
    // Why the last TryLock could not take the lock for a reason other than a
    // running instance: the path and the reason; "" otherwise.
    const std::string& Problem() const { return m_problem; }

private:
    bool Fail(const std::string& path, const std::string& reason);

    std::string m_path;
    std::string m_problem;
    int m_fd = -1;
};
