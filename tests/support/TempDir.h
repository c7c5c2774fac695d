#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes bytes to name (relative, parent folders made) and gives the full path.
    std::string Write(std::string_view name, std::string_view bytes) const;

private:
    std::string m_path;
};

// The names in a folder, sorted: what a test sees was left there.
std::vector<std::string> NamesIn(const std::string& folder);
