#pragma once

#include "backup/CopyCatalogue.h"
#include "backup/SongSource.h"
#include "platform/FileLayer.h"

#include <cstdint>
#include <optional>
#include <string>

// What may happen to a name in the destination for the song in hand: the
// one place that decides whether a file standing there is this song's and
// may be replaced. A song is known by its identity, never by its path: the
// iPod's persistent id where there is one and always the checksum of its
// audio. Nothing is ever removed or replaced that is not provably this
// song's own copy, untouched since it was made (or a file of the source's
// very bytes when the user asked to overwrite); a copy someone changed is
// never replaced, and only a copy the evidence shows damaged is repaired.
// When in doubt, the file stays and the song goes to the next name or fails.

// What stands under the name, as looked at just now.
struct NameInHand {
    std::string path;     // for messages: the folder's path and the name
    std::string copyPath; // below the destination: the catalogue's name for it
    EntryFacts entry;
    // The catalogue's record of copyPath; looked up only when the source is
    // known and a regular file stands there.
    std::optional<CopyRecord> record;
};

struct PolicyOptions {
    bool overwrite = false; // replace this song's own copy, or a file of its very bytes
    bool verify = false;    // read what is found and hold it to the source
    bool recording = false; // copies found present are to be recorded
    // The destination's file system keeps change times and lasting inode
    // numbers, so a record tells which file it was made for.
    bool keepsIdentity = false;
};

// What the policy may read to decide. Reads only: it changes nothing.
class IEvidence {
public:
    virtual ~IEvidence() = default;
    // Whether the name holds the source's song (same size and time, or same
    // size and bytes; byBytes: same bytes only).
    virtual EntryMatch Compare(bool byBytes, std::string& reason) = 0;
    // The checksums of the file under the name, read from disk; read tells
    // which file that was.
    virtual FileResult SumCopy(FileSums& sums, EntryFacts& read) = 0;
    // The source's checksums (read once per song); of its first upTo bytes
    // alone when it is longer.
    virtual FileResult SumSource(FileSums& sums, uint64_t upTo = UINT64_MAX) = 0;
};

// The evidence of name in folder against source, through files; the
// source's checksums are kept in sourceSums, shared by the names of a song.
class FileEvidence final : public IEvidence {
public:
    FileEvidence(IFileLayer& files, const DestFolder& folder, const std::string& name, const std::string& source,
                 std::optional<FileSums>& sourceSums)
        : m_files(files), m_folder(folder), m_name(name), m_source(source), m_sourceSums(sourceSums)
    {
    }
    EntryMatch Compare(bool byBytes, std::string& reason) override;
    FileResult SumCopy(FileSums& sums, EntryFacts& read) override;
    FileResult SumSource(FileSums& sums, uint64_t upTo) override;

private:
    IFileLayer& m_files;
    const DestFolder& m_folder;
    const std::string& m_name;
    const std::string& m_source;
    std::optional<FileSums>& m_sourceSums;
};

struct Verdict {
    enum class Action {
        Take,    // copy under the name (over replaces, when known)
        Present, // the name holds the song already
        Pass,    // another file: go on to the next name
        Fail,    // the song fails, for reason
    };
    Action action = Action::Pass;
    FileIdentity replaces; // Take: the one file the copy may replace
    bool repair = false;   // Take: it replaces a damaged copy of this song
    // Pass: this song's own copy, changed by someone since it was made: it
    // stays, and the run says so.
    bool changed = false;
    // Present: the copy holds this song as it was before the source's tags
    // changed (the same audio): kept, and said.
    bool outdated = false;
    std::string reason; // Fail
    // Fail: what the destination said; DestinationFull or DestinationGone
    // end the run.
    FileOutcome failure = FileOutcome::Other;
    // Present: what to keep in the catalogue of the copy found (a new
    // record, its source joining, or its facts as they are now).
    std::optional<CopyRecord> record;
};

// Whether entry keeps the modification time record gave its copy.
bool SameTime(const EntryFacts& entry, const CopyRecord& record);
// Whether entry is the very file record was made for, with nothing done to
// it since, as far as its change time and inode tell (where recorded).
bool SameFile(const EntryFacts& entry, const CopyRecord& record);
// Both, and its recorded size.
bool Untouched(const EntryFacts& entry, const CopyRecord& record);

// The verdict on the name in hand for source.
Verdict JudgeName(const NameInHand& name, const SongSource& source, const PolicyOptions& options,
                  IEvidence& evidence);
