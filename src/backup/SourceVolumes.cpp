/*
 * Names a source file by its volume and its path below that volume's root. The file's folder is
 * looked up in m_folders first; on a miss, a walk up the tree finds the root, and the id comes
 * from the iPod's serial, else the file system's UUID, else the root's path. Both maps live as
 * long as the object and are never refreshed.
 */
#include "backup/SourceVolumes.h"

#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// SysInfo is a short text file; nothing past this is read.
constexpr std::streamsize kSysInfoLimit = 64 << 10;

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A serial of printable ASCII without blanks, or "".
std::string CleanSerial(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    text.erase(0, start);
    // One blank or non-ASCII byte inside refuses the whole text: "AB 12" gives "", not "AB".
    for (const char c : text)
        if (c <= 0x20 || c >= 0x7f)
            return {};
    return text;
}

} // namespace

std::string ReadIPodSerial(const std::string& ipodRoot)
{
    std::ifstream in(ipodRoot + "/iPod_Control/Device/SysInfo", std::ios::binary);
    if (!in)
        return {};
    std::string text(static_cast<size_t>(kSysInfoLimit), '\0');
    in.read(text.data(), kSysInfoLimit);
    text.resize(static_cast<size_t>(in.gcount()));
    std::string guid;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = CleanSerial(line.substr(0, colon));
        const std::string value = CleanSerial(line.substr(colon + 1));
        // pszSerialNumber wins wherever it stands, so it returns at once; a FirewireGuid is only
        // held until every line has been read.
        if (key == "pszSerialNumber" && !value.empty())
            return value;
        if (key == "FirewireGuid" && !value.empty())
            guid = value;
    }
    return guid;
}

SourceIdentity SourceVolumes::Identify(const std::string& path, dev_t device)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return {};
    const std::string folder = absolute.parent_path().string();
    auto known = m_folders.find(folder);
    if (known == m_folders.end())
        known = m_folders.emplace(folder, Resolve(folder, device)).first;
    const Volume& volume = known->second;
    if (volume.id.empty())
        return {};
    const std::string whole = absolute.string();
    const std::string& root = volume.root;
    // The root "/" already ends in the separator, any other root does not: with root "/mnt/ipod",
    // "/mnt/ipod/Music/a.mp3" drops 9 + 1 characters and gives "Music/a.mp3".
    std::string below = root == "/" ? whole.substr(1) : whole.substr(root.size() + 1);
    return {volume.id, below};
}

SourceVolumes::Volume SourceVolumes::Resolve(const std::string& folder, dev_t device)
{
    std::filesystem::path top = folder;
    std::string ipodRoot;
    // Climbs while the folders stay on device, so top ends as the highest one still on it; a
    // folder holding iPod_Control ends the climb sooner.
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || st.st_dev != device)
            break; // above the file system's top
        top = at;
        if (IsFolder((at / "iPod_Control").string())) {
            ipodRoot = at.string();
            break;
        }
        if (at == at.parent_path())
            break;
    }
    // An iPod that tells no serial falls through to the UUID, but its own folder stays the root.
    if (!ipodRoot.empty())
        if (const std::string serial = ReadIPodSerial(ipodRoot); !serial.empty())
            return {"ipod:" + serial, ipodRoot};
    const std::string root = ipodRoot.empty() ? top.string() : ipodRoot;
    if (const std::string uuid = UuidOf(device); !uuid.empty())
        return {"uuid:" + uuid, root};
    return {"path:" + root, root};
}

std::string SourceVolumes::UuidOf(dev_t device)
{
    if (const auto known = m_uuids.find(device); known != m_uuids.end())
        return known->second;
    std::string uuid;
    const std::string byUuid = "/dev/disk/by-uuid";
    if (DIR* dir = ::opendir(byUuid.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat st {};
            // stat follows the links in this folder to the block device, whose own number
            // (st_rdev) is what files on it report as st_dev.
            if (entry->d_name[0] != '.' && ::stat((byUuid + "/" + entry->d_name).c_str(), &st) == 0
                && S_ISBLK(st.st_mode) && st.st_rdev == device) {
                uuid = entry->d_name;
                break;
            }
        }
        ::closedir(dir);
    }
    // An empty answer is remembered too, so a device without a UUID is searched for once.
    m_uuids.emplace(device, uuid);
    return uuid;
}
