#pragma once

#include "search/DriveQuery.h"

#include <set>
#include <string>
#include <vector>

// Drives described by the test. Every question asked is recorded as
// "<query> <path>", so tests can tell what was probed and in which order.
class FakeDriveQuery : public IDriveQuery {
public:
    // Mounts in the order "the system" lists them.
    void AddMount(const std::string& mountPoint, bool removable)
    {
        m_mounts.push_back(DriveMount{mountPoint, 8, static_cast<uint32_t>(m_mounts.size()), "vfat", "/dev/sdb1"});
        if (removable)
            m_removable.insert(mountPoint);
    }

    std::vector<DriveMount> ListMounts() override { return m_mounts; }
    int32_t IsRemovableDrive(const DriveMount& mount) override
    {
        calls.push_back("removable " + mount.mountPoint);
        return m_removable.count(mount.mountPoint) != 0 ? 1 : 0;
    }
    int32_t EntryExists(const std::string& path) override
    {
        calls.push_back("exists " + path);
        return entries.count(path) != 0 ? 1 : 0;
    }
    int32_t GetDiskSpace(const std::string& root, uint64_t& totalBytes, uint64_t& freeBytes) override
    {
        calls.push_back("space " + root);
        // Scribbled on failure too, to show that a failed query changes nothing.
        totalBytes = spaceResult == 1 ? total : 111;
        freeBytes = spaceResult == 1 ? free : 222;
        return spaceResult;
    }
    int32_t GetVolumeLabel(const std::string& root, std::string& text) override
    {
        calls.push_back("label " + root);
        text = labelResult == 1 ? label : "scribbled";
        return labelResult;
    }

    std::set<std::string> entries;
    int32_t spaceResult = 1;
    uint64_t total = 0;
    uint64_t free = 0;
    int32_t labelResult = 1;
    std::string label;
    std::vector<std::string> calls;

private:
    std::vector<DriveMount> m_mounts;
    std::set<std::string> m_removable;
};
