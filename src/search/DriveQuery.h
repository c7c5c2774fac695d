#pragma once

#include "platform/MountTable.h"

#include <cstdint>
#include <string>
#include <vector>


// Everything the device locator learns about drives goes through here, so that
// tests can describe drives without real devices.
class IDriveQuery {
public:
    virtual ~IDriveQuery() = default;

    // The mounted file systems, in the order the system lists them.
    virtual std::vector<DriveMount> ListMounts() = 0;
    // 1 when the mount lies on a removable disk, 0 for anything else (fixed,
    // network, optical, RAM, virtual).
    virtual int32_t IsRemovableDrive(const DriveMount& mount) = 0;
    // 1 when any entry (file, folder, link) stands at exactly that path.
    virtual int32_t EntryExists(const std::string& path) = 0;
    // Capacity and free bytes of the whole volume that holds root; 1 or 0.
    virtual int32_t GetDiskSpace(const std::string& root, uint64_t& totalBytes, uint64_t& freeBytes) = 0;
    // Label of the volume that holds root, empty for an unlabelled volume; 1 or 0.
    virtual int32_t GetVolumeLabel(const std::string& root, std::string& label) = 0;
};
