#pragma once

#include "search/DriveQuery.h"

#include <cstdint>
#include <memory>
#include <string>

// Finds the first removable drive whose root holds the device's music folder,
// and keeps what the control pane shows about it.
class CIPodLocator {
public:
    // Asks the system's drives.
    CIPodLocator();
    // Asks query, which must outlive the locator.
    explicit CIPodLocator(IDriveQuery& query);
    virtual ~CIPodLocator();
    CIPodLocator(const CIPodLocator&) = delete;
    CIPodLocator& operator=(const CIPodLocator&) = delete;

    // 1 when a device drive was found and its capacity and free space were
    // read. Leaves the found state first; a missing label is no failure.
    int32_t Locate();
    int32_t IsFound() const { return m_bFound; }
    // The byte counts and the paths mean something only while IsFound gives 1.
    uint64_t GetTotalBytes() const { return m_totalBytes; }
    uint64_t GetFreeBytes() const { return m_freeBytes; }
    std::string GetRootPath() const { return m_strRoot; }
    std::string GetMusicPath() const { return m_strMusicPath; }
    std::string GetVolumeLabel() const { return m_strLabel; }

private:
    // Walks the mounts in byte order of their mount points; the first
    // removable one holding the music folder wins and later ones are not
    // probed. Gives 1 and stores root and music path, or 0 leaving them be.
    int32_t FindDeviceDrive();

    int32_t m_bFound = 0;
    uint64_t m_totalBytes = 0;
    uint64_t m_freeBytes = 0;
    std::string m_strRoot;
    std::string m_strMusicPath;
    std::string m_strLabel;

    std::unique_ptr<IDriveQuery> m_pOwnedQuery;
    IDriveQuery* m_pQuery;
};
