#pragma once

#include "backup/CopyCatalogue.h"
#include "backup/SongSource.h"
#include "platform/FileLayer.h"

#include <cstdint>
#include <optional>
#include <string>

// What may happen to a name in the destination for the song in hand: the
// one place that decides whether a file standing there is this song's and
// may be replaced. Nothing is ever removed or replaced that is not provably
// this song's own copy (its record ties it to this source and it is
// unchanged since, or it is cut short under an untouched record), or a file
// holding this song's very bytes when the user asked to overwrite. When in
// doubt, the file stays and the song goes to the next name or fails.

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
};

// What the policy may read to decide. Reads only: it changes nothing.
class IEvidence {
public:
    virtual ~IEvidence() = default;
    // Whether the name holds the source's song (same size and time, or same
    // size and bytes; byBytes: same bytes only).
    virtual EntryMatch Compare(bool byBytes, std::string& reason) = 0;
    // The checksum of the file under the name, read from disk; read tells
    // which file that was.
    virtual FileResult SumCopy(uint64_t& sum, EntryFacts& read) = 0;
    virtual FileResult SumSource(uint64_t& sum) = 0;
};

// The evidence of name in folder against source, through files.
class FileEvidence final : public IEvidence {
public:
    FileEvidence(IFileLayer& files, const DestFolder& folder, const std::string& name, const std::string& source)
        : m_files(files), m_folder(folder), m_name(name), m_source(source)
    {
    }
    EntryMatch Compare(bool byBytes, std::string& reason) override;
    FileResult SumCopy(uint64_t& sum, EntryFacts& read) override;
    FileResult SumSource(uint64_t& sum) override;

private:
    IFileLayer& m_files;
    const DestFolder& m_folder;
    const std::string& m_name;
    const std::string& m_source;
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
    std::string reason; // Fail
    // Present: what to record of the copy found, when its record does not
    // stand in the catalogue yet.
    std::optional<CopyFacts> record;
};

// The verdict on the name in hand for source.
Verdict JudgeName(const NameInHand& name, const SongSource& source, const PolicyOptions& options,
                  IEvidence& evidence);

// The verdict on this song's catalogued copy, unchanged since it was made,
// with verify on: both files read and held to the record.
Verdict VerifyOwnCopy(const NameInHand& name, const CopyRecord& record, const SongSource& source,
                      IEvidence& evidence);
