#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One mounted file system: where it is mounted, the device number of what is
// mounted there (major 0 for file systems without a block device), its type
// ("vfat", "fuseblk", "fuse.fusefat", ...) and what was mounted (a device, an
// image, or a name the driver chose).
struct DriveMount {
    std::string mountPoint;
    uint32_t deviceMajor = 0;
    uint32_t deviceMinor = 0;
    std::string type;
    std::string source;
};

// The mounts of a mountinfo text in the order given; lines that do not parse
// are left out.
std::vector<DriveMount> ParseMountInfo(std::string_view text);
// Undoes the kernel's "\040"-style octal escapes of mountinfo's fields.
std::string DecodeOctalEscapes(std::string_view text);
// This process's mount of the device, from /proc/self/mountinfo.
std::optional<DriveMount> MountOf(uint32_t deviceMajor, uint32_t deviceMinor);
