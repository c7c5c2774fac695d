#pragma once

#include "platform/PosixFileLayer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The nearest folder at or above path that exists ("." for a relative path
// none of whose folders exists), where a run would make the missing ones.
std::string NearestExistingFolder(const std::string& path);

// A file layer that changes nothing and answers as the real one would: it
// reads the destination (existing folders, links, names that hold the same
// song), checks that each folder it would make could be made and each folder
// it would write in is writable, that each source can be opened, that the
// file system would take each name, and that the copies fit in the free
// space. It records the copies a real run would make, in order.
class DryRunFileLayer : public PosixFileLayer {
public:
    FileResult OpenDestination(const std::string& path, DestFolder& folder) override;
    FileResult OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override;
    // Checks and records the copy; nothing is written, so nothing is pending.
    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         bool failIfExists, PendingCopy& pending) override;
    // Compares as a real run would, but removes nothing.
    FileResult VerifyPresent(const DestFolder& folder, const std::string& name, const std::string& source) override;
    FileResult FlushFolder(const DestFolder& folder) override;

    // (source, destination) in the order the backup would copy.
    const std::vector<std::pair<std::string, std::string>>& Plan() const { return m_plan; }

private:
    // The errno value with which the file system would refuse name, or 0.
    int RefusedName(const std::string& name) const;

    std::vector<std::pair<std::string, std::string>> m_plan;
    // The destination's file system: FAT-like (refuses some characters),
    // block size and the bytes still free for the copies.
    bool m_fatNames = false;
    uint64_t m_blockSize = 4096;
    uint64_t m_freeBytes = 0;
};
