#pragma once

#include "platform/AudioPayload.h"
#include "platform/FileLayer.h"
#include "platform/MountTable.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The file system a destination lies on, as far as the copies care.
struct FileSystemFacts {
    // Refuses in names the characters FAT and exFAT refuse.
    bool fatNames = false;
    // A file system Windows uses (FAT, exFAT, NTFS), through the kernel or
    // FUSE: names made in it follow Windows' rules.
    bool windowsNames = false;
    uint64_t blockSize = 4096;
    // Free for this process (root may fill the reserved blocks too).
    uint64_t freeBytes = 0;
    // The file system told its free space (freeBytes stands for it).
    bool spaceKnown = false;
    // Files and folders that can still be made; the most there is on a file
    // system that does not count them.
    uint64_t freeInodes = UINT64_MAX;
};

// The file operations that only look: status of names, folders and sources
// opened for reading, a copy compared with its source, the facts of a file
// system and the names it refuses. Nothing here makes, removes, renames,
// locks or changes a file or folder (read-ahead and cache hints change no
// file). The writing file layer builds on it; a dry run holds nothing else.
// Names below the destination are taken relative to a folder descriptor and
// never through a link.
class PosixFileLook {
public:
    // Opens the existing folder name in parentFd (AT_FDCWD for a path) for
    // reading, not through a link unless followLinks. A failure's reason
    // starts with what.
    FileResult OpenFolder(int parentFd, const std::string& name, bool followLinks, int& fd, const char* what) const;
    // IFileLayer::FindSubfolder.
    FileResult FindSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) const;
    // IFileLayer::ListNames; a folder not made yet holds none.
    FileResult ListNames(const DestFolder& folder, std::vector<std::string>& names) const;
    // The source opened for reading, or a failure; only regular files.
    FileResult OpenSource(const std::string& source, int& fd, struct stat& st) const;
    // Whether OpenSource would take source; st is its status.
    FileResult CheckSource(const std::string& source, struct stat& st) const;
    // Whether nothing at all stands at path (links followed).
    bool Absent(const std::string& path) const;
    // The status of name in folder, not through a link: 0, or an errno
    // value (ENOENT for a folder not made yet).
    int Status(const DestFolder& folder, const std::string& name, struct stat& st) const;
    // 0 when this process may make entries in the folder at fd, else an
    // errno value; a read-only file system counts.
    int WritableError(int fd) const;
    // The file system the copies into path would land on: path's, or that of
    // its nearest existing folder when path is missing.
    FileSystemFacts FileSystemOf(const std::string& path) const;
    // The errno value with which a file system of fs would refuse name, or 0.
    int RefusedName(const std::string& name, const FileSystemFacts& fs) const;

    // Whether name in folder holds the same song as source (IFileLayer::Examine).
    EntryMatch Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                       std::string& reason, bool byBytes) const;
    // IFileLayer::Look, LookAtSource, SumCopy and SumSource.
    FileResult Look(const DestFolder& folder, const std::string& name, EntryFacts& facts) const;
    FileResult LookAtSource(const std::string& source, EntryFacts& facts) const;
    FileResult SumCopy(const DestFolder& folder, const std::string& name, FileSums& sums, EntryFacts& read) const;
    FileResult SumSource(const std::string& source, FileSums& sums, uint64_t upTo) const;
    // The flushed copy on fd read back from disk and compared with the
    // checksum of its source's bytes; a failure names the copy (name).
    FileResult ReadBack(int fd, uint64_t expected, const std::string& name) const;
    // Starts reading source into the cache ahead of its copy.
    void Prefetch(const std::string& source) const;

    // "<what> (<error text>)".
    static std::string Reason(const char* what, int error);
    // The facts of a file's status.
    static EntryFacts FactsOf(const struct stat& st);
    // The checksums of the file open on fd, read once from offset 0; of its
    // first upTo bytes alone (no audio checksum) when it is longer. 0, or the
    // errno value of a failed read.
    static int SumsOf(int fd, FileSums& sums, uint64_t upTo = UINT64_MAX);
    // Where the audio of the song file of size bytes open on fd lies.
    static std::optional<std::vector<ByteRange>> PayloadOf(int fd, uint64_t size);
};

// Whether the mount is of a file system Windows uses (FileSystemFacts).
bool IsWindowsFileSystem(const DriveMount& mount);

// The class of failure an errno value met in the destination stands for.
FileOutcome OutcomeOfErrno(int error);
// The same for one met writing, flushing or naming there, where EIO too
// means the destination is gone.
FileOutcome OutcomeOfWrite(int error);

// The nearest folder at or above path that exists ("." for a relative path
// none of whose folders exists), where a run would make the missing ones.
std::string NearestExistingFolder(const std::string& path);
