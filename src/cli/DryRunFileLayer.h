#pragma once

#include "platform/FileLayer.h"
#include "platform/PosixFileLook.h"

#include <string>
#include <utility>
#include <vector>

// A file layer that changes nothing and answers as the real one would: it
// reads the destination (existing folders, links, names that hold the same
// song), checks that each folder it would make could be made and each folder
// it would write in is writable, that each source can be opened, that the
// file system would take each name, and that the copies fit in the free
// space and the free inodes (each new copy and folder takes one). It records
// the copies a real run would make, in order.
// It holds only the file operations that look, never the writing layer, so
// no write of a real run can reach it.
class DryRunFileLayer final : public IFileLayer {
public:
    FileResult OpenDestination(const std::string& path, DestFolder& folder) override;
    FileResult OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override;
    FileResult FindSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override;
    FileResult ListNames(const DestFolder& folder, std::vector<std::string>& names) override;
    EntryMatch Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                       std::string& reason, bool byBytes) override;
    FileResult Look(const DestFolder& folder, const std::string& name, EntryFacts& facts) override;
    FileResult LookAtSource(const std::string& source, EntryFacts& facts) override;
    // Reading changes nothing; checksums are taken as in a real run.
    FileResult SumCopy(const DestFolder& folder, const std::string& name, FileSums& sums, EntryFacts& read) override;
    FileResult SumSource(const std::string& source, FileSums& sums, uint64_t upTo = UINT64_MAX) override;
    // Checks and records the copy; nothing is written, so nothing is pending.
    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         const FileIdentity& replaces, PendingCopy& pending) override;
    // Nothing is ever pending.
    FileResult CommitCopy(PendingCopy& pending) override;
    // No copy reads its source.
    void Prefetch(const std::string& source) override;
    // The count of verified songs is the engine's; no copy is read back.
    void VerifyCopies(bool on) override;
    // No name was given.
    FileResult FlushFolder(const DestFolder& folder) override;
    // Removes nothing: the plan lists what is written.
    FileResult RemoveOwn(const DestFolder& folder, const std::string& name, const FileIdentity& identity) override;
    // The catalogue is read as in a real run, never written.
    bool RecordsCopies() const override;

    // A copy the backup would make: from source to destination, in place of
    // the file there when replaces (this song's own copy, overwritten).
    struct PlannedCopy {
        std::string source;
        std::string destination;
        bool replaces = false;
    };
    // In the order the backup would copy.
    const std::vector<PlannedCopy>& Plan() const { return m_plan; }

private:
    const PosixFileLook m_look{};
    std::vector<PlannedCopy> m_plan;
    // The destination's file system; its free bytes and inodes shrink by each
    // copy and folder planned.
    FileSystemFacts m_fileSystem;
};
