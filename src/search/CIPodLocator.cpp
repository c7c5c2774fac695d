#include "search/CIPodLocator.h"

#include "search/LinuxDriveQuery.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const char* const kMusicFolder = "iPod_Control/Music";

} // namespace

CIPodLocator::CIPodLocator()
    : m_pOwnedQuery(std::make_unique<LinuxDriveQuery>())
    , m_pQuery(m_pOwnedQuery.get())
{
}

CIPodLocator::CIPodLocator(IDriveQuery& query)
    : m_pQuery(&query)
{
}

CIPodLocator::~CIPodLocator() = default;

int32_t CIPodLocator::FindDeviceDrive()
{
    std::vector<DriveMount> mounts = m_pQuery->ListMounts();
    // std::string compares as unsigned bytes, so UTF-8 names sort after ASCII.
    std::stable_sort(mounts.begin(), mounts.end(),
        [](const DriveMount& a, const DriveMount& b) { return a.mountPoint < b.mountPoint; });
    for (const DriveMount& mount : mounts) {
        if (m_pQuery->IsRemovableDrive(mount) != 1)
            continue;
        // A plain join: a root of "/" gives "//iPod_Control/Music", which the
        // file system takes as one separator.
        std::string musicPath = mount.mountPoint + "/" + kMusicFolder;
        if (m_pQuery->EntryExists(musicPath) == 1) {
            m_strRoot = mount.mountPoint;
            m_strMusicPath = std::move(musicPath);
            return 1;
        }
    }
    return 0;
}

int32_t CIPodLocator::Locate()
{
    m_bFound = 0;
    if (FindDeviceDrive() != 1)
        return 0;

    // Read into locals so that a failed query leaves the earlier facts whole.
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
    if (m_pQuery->GetDiskSpace(m_strRoot, totalBytes, freeBytes) != 1)
        return 0;
    m_totalBytes = totalBytes;
    m_freeBytes = freeBytes;

    std::string label;
    if (m_pQuery->GetVolumeLabel(m_strRoot, label) == 1)
        m_strLabel = std::move(label);

    m_bFound = 1;
    return 1;
}
