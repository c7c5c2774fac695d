#include "search/LinuxDriveQuery.h"

#include "platform/MountTable.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// SCSI peripheral type of a CD or DVD drive: such drives report removable
// media but never hold the device's disk.
const char* const kOpticalType = "5";

// First line of a small sysfs file, empty when it cannot be read.
std::string ReadFirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The sysfs entry of a block device, resolved to its place in the device tree.
fs::path BlockDevicePath(const std::string& sysRoot, uint32_t deviceMajor, uint32_t deviceMinor, std::error_code& ec)
{
    return fs::canonical(fs::path(sysRoot) / "dev/block" / (std::to_string(deviceMajor) + ":" + std::to_string(deviceMinor)), ec);
}

// USB host controllers and hubs show up as "usb1", "usb2", ... on the way
// from the bus to the disk.
int32_t RunsThroughUsb(const fs::path& devicePath)
{
    for (const fs::path& part : devicePath)
        if (part.native().starts_with("usb"))
            return 1;
    return 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}


} // namespace

LinuxDriveQuery::LinuxDriveQuery(std::string mountInfoPath, std::string sysRoot, std::string labelFolder)
    : m_mountInfoPath(std::move(mountInfoPath))
    , m_sysRoot(std::move(sysRoot))
    , m_labelFolder(std::move(labelFolder))
{
}

std::vector<DriveMount> LinuxDriveQuery::ListMounts()
{
    // Files under /proc report no size, so read to the end instead.
    std::ifstream in(m_mountInfoPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

int32_t LinuxDriveQuery::IsRemovableDrive(const DriveMount& mount)
{
    std::error_code ec;
    const fs::path sysRoot = fs::canonical(m_sysRoot, ec);
    if (ec)
        return 0;
    // Network and virtual file systems have no block device entry at all.
    fs::path disk = BlockDevicePath(m_sysRoot, mount.deviceMajor, mount.deviceMinor, ec);
    if (ec)
        return 0;
    // A partition sits in the folder of its disk, and only the disk tells
    // whether it is removable.
    if (fs::exists(disk / "partition", ec))
        disk = disk.parent_path();
    if (ReadFirstLine(disk / "device/type") == kOpticalType)
        return 0;
    if (ReadFirstLine(disk / "removable") == "1")
        return 1;
    // Many USB disks, the device among them, say they are not removable.
    // Only the part below the sysfs root counts, wherever that root lies.
    return RunsThroughUsb(disk.lexically_relative(sysRoot));
}

int32_t LinuxDriveQuery::EntryExists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? 1 : 0;
}

int32_t LinuxDriveQuery::GetDiskSpace(const std::string& root, uint64_t& totalBytes, uint64_t& freeBytes)
{
    struct statvfs info;
    if (::statvfs(root.c_str(), &info) != 0)
        return 0;
    // f_bfree, not f_bavail: the whole volume's free space, reserved blocks included.
    totalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    freeBytes = static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
    return 1;
}

int32_t LinuxDriveQuery::GetVolumeLabel(const std::string& root, std::string& label)
{
    struct stat info;
    if (::stat(root.c_str(), &info) != 0)
        return 0;
    label.clear();
    std::error_code ec;
    const fs::path device = BlockDevicePath(m_sysRoot, major(info.st_dev), minor(info.st_dev), ec);
    if (ec)
        return 1;
    // udev's links point at the kernel's name of the device, "../../sdb1".
    const fs::path name = device.filename();
    for (fs::directory_iterator it(m_labelFolder, ec), end; it != end; it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (!linkError && target.filename() == name) {
            label = DecodeHexEscapes(it->path().filename().native());
            return 1;
        }
    }
    return 1;
}

std::string LinuxDriveQuery::DecodeHexEscapes(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0
            && HexValue(text[i + 3]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}
