#pragma once

#include <string>
#include <string_view>

// A chain of folders below parent, name first, so deep that the path of the
// last passes PATH_MAX: nobody, root included, can open that one by its
// path, so it stands for any folder a search cannot read, also in tests run
// as root. Made and removed through folder descriptors, as no path reaches
// its bottom; it must go before parent does.
class TooDeepFolder {
public:
    // The last folder holds one file, song.mp3, of song's bytes.
    TooDeepFolder(const std::string& parent, const std::string& name, std::string_view song);
    ~TooDeepFolder();
    TooDeepFolder(const TooDeepFolder&) = delete;
    TooDeepFolder& operator=(const TooDeepFolder&) = delete;

    // The path of the last folder, the one that cannot be opened.
    const std::string& Path() const { return m_path; }

private:
    std::string m_parent;
    std::string m_name;
    int m_levels = 0;
    std::string m_path;
};
