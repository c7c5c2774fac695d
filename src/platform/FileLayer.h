#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What a file operation of the backup came to. The engine tells apart only
// these classes of failure.
enum class FileOutcome {
    Ok,
    AlreadyExists, // EEXIST
    InvalidName,   // EINVAL, EILSEQ, ENAMETOOLONG: the file system refuses the name
    Other,
    Abandoned, // a copy given up half-way because the user insisted on stopping
    // The destination takes no more, so every later copy would fail alike:
    DestinationFull, // ENOSPC, EDQUOT
    DestinationGone, // read-only, or its device or driver gone (EROFS, ENODEV, ENXIO, ENOTCONN; EIO in a write)
};

// Whether a failure ends the whole run rather than failing one song.
inline bool EndsTheRun(FileOutcome outcome)
{
    return outcome == FileOutcome::DestinationFull || outcome == FileOutcome::DestinationGone;
}

// An outcome and, for a failure, why, in words for the user.
struct FileResult {
    FileOutcome outcome = FileOutcome::Ok;
    std::string reason;

    bool Ok() const { return outcome == FileOutcome::Ok; }
};

// A folder of the destination, held open while the backup works in it. Every
// name below the destination is taken relative to such a folder, never
// through a link. A folder that a dry run would make is held without a
// descriptor (fd -1).
class DestFolder {
public:
    DestFolder() = default;
    DestFolder(int fd, std::string path, bool created, bool windowsNames);
    ~DestFolder();
    DestFolder(DestFolder&& other) noexcept;
    DestFolder& operator=(DestFolder&& other) noexcept;
    DestFolder(const DestFolder&) = delete;
    DestFolder& operator=(const DestFolder&) = delete;

    int Fd() const { return m_fd; }
    // For messages and plans: the destination as the user gave it, then the
    // names below it.
    const std::string& Path() const { return m_path; }
    // Made by this run (so its parent must be flushed for it to last).
    bool Created() const { return m_created; }
    // On a file system Windows uses (FAT, exFAT, NTFS, through the kernel
    // or FUSE): the names made in it must be ones Windows can open.
    bool WindowsNames() const { return m_windowsNames; }

private:
    int m_fd = -1;
    std::string m_path;
    bool m_created = false;
    bool m_windowsNames = false;
};

// Which file stood under a name when it was looked at or read.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;

    bool operator==(const FileIdentity&) const = default;
};

// What stands under a name, as far as a copy cares.
struct EntryFacts {
    bool exists = false;
    bool regular = false;
    uint64_t size = 0;
    int64_t time = 0;       // modification time, nanoseconds since 1970
    int64_t changeTime = 0; // change time (ctime), nanoseconds since 1970
    FileIdentity identity;
};

// Whether a copy's modification time is the one it was given: equal, or cut
// to the whole second by a file system without finer times, or to the
// two-second step below it that FAT stores.
bool KeptTime(int64_t kept, int64_t given);

// The checksums of a file's bytes, read once: of them all, and of its audio
// alone (the song without its tags), which a re-tag leaves as it was.
struct FileSums {
    uint64_t whole = 0;            // XXH3-64
    std::optional<uint64_t> audio; // XXH3-64 of the audio payload; none when it cannot be told
};

// What a copy holds once written, and once named: which file it is then, so
// that a later run can tell it untouched from changed.
struct CopyFacts {
    uint64_t size = 0;
    int64_t time = 0;       // its modification time as its file system keeps it
    int64_t changeTime = 0; // its change time once named
    FileIdentity identity;  // once named
    uint64_t checksum = 0;  // XXH3-64 of the source bytes it was written from
    std::optional<uint64_t> audio; // of their audio payload
};

// What stands under a name in a destination folder, measured against a song.
enum class EntryMatch {
    Absent,   // nothing: a copy may take the name
    SameSong, // a file holding the song: present
    Different, // anything else (another song, a folder, a link): pass it over
    Unknown,  // the name cannot be examined; the reason says why
};

// A copy whose bytes are all written, in a temporary file in its folder
// (unnamed where the file system allows, else under a temporary name), and on
// their way to disk; CommitCopy gives it its final name once they are there.
// Dropped without a commit, its temporary file goes.
struct PendingCopy {
    PendingCopy() = default;
    ~PendingCopy();
    PendingCopy(PendingCopy&& other) noexcept;
    PendingCopy& operator=(PendingCopy&& other) noexcept;
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    bool Empty() const { return fd < 0; }
    // Closes the temporary file and removes it.
    void Drop();

    int fd = -1;       // the temporary file
    int folderFd = -1; // the folder holding it, borrowed from its DestFolder
    std::string temporary; // empty for an unnamed file
    uint64_t ticket = 0;   // the layer's own mark for it
    std::string name;
    // The one file the copy may replace under name; unknown: none.
    FileIdentity replaces;
    // Read back and compared with facts.checksum before it takes its name.
    bool verify = false;
    CopyFacts facts;
};

// The file operations the backup engine needs; tests put a double in its place.
// Every operation is left to each layer, so one that must not write (the dry
// run) cannot inherit a writing one: a new operation is a compile error there
// until its answer is decided.
class IFileLayer {
public:
    virtual ~IFileLayer() = default;
    // Opens the destination the user named (links on the way to it are the
    // user's choice and are followed).
    virtual FileResult OpenDestination(const std::string& path, DestFolder& folder) = 0;
    // Makes the folder name inside parent when missing and opens it. A link or
    // a non-folder standing under that name is refused, not followed.
    virtual FileResult OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) = 0;
    // Opens the folder name inside parent only when it is there (never
    // through a link), to look at what it holds; makes nothing.
    virtual FileResult FindSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) = 0;
    // The names of the entries in folder ("." and ".." left out).
    virtual FileResult ListNames(const DestFolder& folder, std::vector<std::string>& names) = 0;
    // Whether name in folder holds the same song as source: same size and
    // modification time, or same size and bytes; byBytes: same bytes only.
    virtual EntryMatch Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                               std::string& reason, bool byBytes) = 0;
    // What stands under name in folder, not through a link; nothing for a
    // name the file system refuses.
    virtual FileResult Look(const DestFolder& folder, const std::string& name, EntryFacts& facts) = 0;
    virtual FileResult LookAtSource(const std::string& source, EntryFacts& facts) = 0;
    // The checksums of the file under name in folder, read from disk rather
    // than from the cache; read tells which file that was.
    virtual FileResult SumCopy(const DestFolder& folder, const std::string& name, FileSums& sums,
                               EntryFacts& read) = 0;
    // The checksums of source; of its first upTo bytes alone (the whole
    // checksum only) when it is longer.
    virtual FileResult SumSource(const std::string& source, FileSums& sums, uint64_t upTo = UINT64_MAX) = 0;
    // Copies source to name in folder. An entry standing under name is
    // replaced only when it is the very file replaces names; else it is left
    // alone and AlreadyExists given. A file under the final name is always a
    // complete copy: nothing half-written is ever left there. made, when
    // given, tells what the copy holds.
    FileResult CopyFile(const std::string& source, const DestFolder& folder, const std::string& name,
                        const FileIdentity& replaces, CopyFacts* made = nullptr);
    // CopyFile in two steps, so that the next copy can be written while this
    // one goes to disk: on success the bytes are written and pending holds
    // them (and their facts) in a temporary file, or is left empty when the
    // copy already has its name. AlreadyExists may come from either step.
    virtual FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                                 const FileIdentity& replaces, PendingCopy& pending) = 0;
    // Waits until the pending copy's bytes are on disk, then gives it its
    // name and takes its facts as named; on failure its temporary file is
    // gone. Empties pending but for its facts.
    virtual FileResult CommitCopy(PendingCopy& pending) = 0;
    // Starts reading source ahead of its copy, while another copy is written.
    virtual void Prefetch(const std::string& source) = 0;
    // From now on, with on, each copy is read back from disk, through a
    // descriptor of its own as any later reader opens it, before it takes its
    // name, and compared with the checksum of the source bytes it was written
    // from; a copy that differs is removed and fails with a reason naming it.
    virtual void VerifyCopies(bool on) = 0;
    // Writes the folder's entries to disk, so the names given in it last.
    virtual FileResult FlushFolder(const DestFolder& folder) = 0;
    // Removes name in folder only while it is the very file identity names
    // (this program's own earlier file, found unchanged): never another.
    virtual FileResult RemoveOwn(const DestFolder& folder, const std::string& name, const FileIdentity& identity) = 0;
    // Whether the copies made go into the destination's catalogue (not in a
    // run that only plans).
    virtual bool RecordsCopies() const = 0;
};
