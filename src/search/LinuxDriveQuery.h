#pragma once

#include "search/DriveQuery.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Drives as Linux shows them: the mount table of this process, the block
// devices in sysfs and the label links that udev keeps.
class LinuxDriveQuery : public IDriveQuery {
public:
    // Tests point the three places at a tree of their own.
    explicit LinuxDriveQuery(std::string mountInfoPath = "/proc/self/mountinfo", std::string sysRoot = "/sys",
        std::string labelFolder = "/dev/disk/by-label");

    std::vector<DriveMount> ListMounts() override;
    // Removable when the whole disk behind the mount says so in sysfs or hangs
    // off a USB bus; optical drives never count.
    int32_t IsRemovableDrive(const DriveMount& mount) override;
    int32_t EntryExists(const std::string& path) override;
    int32_t GetDiskSpace(const std::string& root, uint64_t& totalBytes, uint64_t& freeBytes) override;
    // The label link that points at the block device holding root; none found
    // gives an empty label. Fails only when root cannot be examined.
    int32_t GetVolumeLabel(const std::string& root, std::string& label) override;

    // Undoes udev's "\x20"-style hex escapes of link names.
    static std::string DecodeHexEscapes(std::string_view text);

private:
    std::string m_mountInfoPath;
    std::string m_sysRoot;
    std::string m_labelFolder;
};
