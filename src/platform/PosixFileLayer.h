#pragma once

#include "platform/Checksum.h"
#include "platform/FileLayer.h"
#include "platform/PosixFileLook.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <sys/types.h>

// The file layer over POSIX calls, the one that writes; what it only looks at
// goes through PosixFileLook. Every name below the destination is taken
// relative to a folder descriptor, and no link is followed there. A copy goes
// to an unnamed file in its folder (O_TMPFILE), or where the file system has
// none to a temporary file ".merrowby-" + 16 hex digits + ".part"; it must
// hold exactly the source's size, is flushed to disk, takes the source's
// permission bits and modification time, and only then takes its final name;
// on any failure the temporary file goes. A copy may be written while the one
// before it goes to disk (WriteCopy, then CommitCopy). A run holds a shared
// lock on each folder it writes in; a run that finds a folder unlocked
// removes the temporary files that killed runs left there (names of exactly
// that form, nothing else). One copy at a time per layer.
// How far the copies of a run have come, for a progress display on another
// thread: it moves slice by slice, within a large copy too.
class CopyProgress {
public:
    // The copy in hand, or the last one: its file name, its source's size
    // and the bytes written of it so far (a byte more when the source grew).
    struct File {
        std::string name;
        uint64_t bytesDone = 0;
        uint64_t bytes = 0;
    };

    // Bytes written into copies so far, a failed copy's too.
    uint64_t Bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    File InHand() const;

    void Start(const std::string& name, uint64_t size);
    void Add(uint64_t bytes)
    {
        m_bytes.fetch_add(bytes, std::memory_order_relaxed);
        m_fileBytes.fetch_add(bytes, std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> m_bytes{0};
    // Of the copy in hand; set to 0 under m_lock with its name.
    std::atomic<uint64_t> m_fileBytes{0};
    mutable std::mutex m_lock;
    std::string m_name;
    uint64_t m_fileSize = 0;
};

class PosixFileLayer : public IFileLayer {
public:
    PosixFileLayer();
    ~PosixFileLayer() override;

    FileResult OpenDestination(const std::string& path, DestFolder& folder) override;
    FileResult OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override;
    FileResult FindSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override;
    FileResult ListNames(const DestFolder& folder, std::vector<std::string>& names) override;
    EntryMatch Examine(const DestFolder& folder, const std::string& name, const std::string& source,
                       std::string& reason, bool byBytes) override;
    FileResult Look(const DestFolder& folder, const std::string& name, EntryFacts& facts) override;
    FileResult LookAtSource(const std::string& source, EntryFacts& facts) override;
    FileResult SumCopy(const DestFolder& folder, const std::string& name, FileSums& sums, EntryFacts& read) override;
    FileResult SumSource(const std::string& source, FileSums& sums, uint64_t upTo = UINT64_MAX) override;
    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         const FileIdentity& replaces, PendingCopy& pending) override;
    FileResult CommitCopy(PendingCopy& pending) override;
    void Prefetch(const std::string& source) override;
    void VerifyCopies(bool on) override { m_verify = on; }
    FileResult FlushFolder(const DestFolder& folder) override;
    FileResult RemoveOwn(const DestFolder& folder, const std::string& name, const FileIdentity& identity) override;
    bool RecordsCopies() const override { return true; }

    // While flag is set and 1, a copy in progress gives up between two slices
    // (Abandoned) and removes its temporary file.
    void SetAbandonFlag(const std::atomic<int32_t>* flag) { m_pAbandon = flag; }
    // From now on each copy tells progress of its name and its bytes as they
    // are written.
    void SetProgress(CopyProgress* progress) { m_pProgress = progress; }
    // From another thread, when the copy in hand is stuck in a read that does
    // not return (a failing device): removes its temporary file, and that of
    // a copy written but not yet named, and keeps them from ever taking their
    // names. Waits at most about half a second for the copying thread to
    // leave a rename or removal of its own.
    void RemoveCopyInFlight();

protected:
    // Copies up to size bytes of in, from offset, to the end of out. The one
    // step that meets the source's device, so tests put read faults here.
    // Gives the bytes copied (0 at the source's end) or -errno, with
    // writeFailed telling which side failed.
    virtual ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed);
    // Flushes a written copy to disk; gives 0 or an errno value. Tests damage
    // the copy here, as a failing disk would.
    virtual int SyncCopy(int fd);
    // Opens an unnamed file in the folder at folderFd; -1 with errno when
    // the file system has none (tests stand for such a one here).
    virtual int OpenUnnamed(int folderFd);
    // Swaps two names in the folder in one step (0, or -1 with errno);
    // tests stand for a file system without the swap, or one failing it.
    virtual int Exchange(int folderFd, const std::string& one, const std::string& other);

private:
    // Holds the folder under a shared lock, first removing what killed runs left.
    static void LockAndSweep(int fd);
    // Gives the pending copy its name. Under the registry's lock.
    FileResult Publish(PendingCopy& pending);
    // Renames from to name in the folder when name is free, never over a file.
    static FileResult NameFree(int folderFd, const std::string& from, const std::string& name);
    // Renames from over name only while name holds the file replaces names;
    // from follows the copy to the name it holds until then, and is cleared
    // when that name holds another file.
    FileResult NameOver(int folderFd, std::string& from, const std::string& name,
                               const FileIdentity& replaces);
    // NameOver where the file system cannot swap two names.
    FileResult NameAside(int folderFd, const std::string& from, const std::string& name,
                                const FileIdentity& replaces);
    // An unnamed file in the folder, or -1 where there is none or it could
    // not be named (decided at the run's first copy).
    int UnnamedFile(int folderFd);
    // The flushed copy read back (VerifyCopies).
    FileResult ReadBack(PendingCopy& pending);
    // Once named: the copy's time set again where naming lost it, its
    // descriptor closed, and its facts taken as they then stand.
    void TakeFactsAsNamed(PendingCopy& pending);
    bool Abandoning() const { return m_pAbandon != nullptr && m_pAbandon->load() == 1; }

    const PosixFileLook m_look{};
    const std::atomic<int32_t>* m_pAbandon = nullptr;
    CopyProgress* m_pProgress = nullptr;
    std::unique_ptr<char[]> m_buffer;
    // Copies are read back and compared (VerifyCopies).
    bool m_verify = false;
    enum class Unnamed { Unknown, Works, Missing };
    Unnamed m_unnamed = Unnamed::Unknown;
    // The source bytes of the copy in hand, summed as they pass, so that
    // the catalogue and the read-back need no second read.
    Checksum m_sourceSum;
    std::optional<PayloadSum> m_audioSum;

    // Takes the ticket out of the registry (unless stay, and it was not
    // removed); gives true when RemoveCopyInFlight removed it. Under the lock.
    bool LeaveInFlight(uint64_t ticket, bool stay);

    // The temporary files of the copy in hand and of copies written but not
    // yet named, for RemoveCopyInFlight.
    struct InFlight {
        uint64_t ticket;
        int folderFd;
        std::string name; // empty for an unnamed file
        bool removed;
    };
    uint64_t m_nextTicket = 1;
    std::mutex m_inFlightLock;
    std::vector<InFlight> m_inFlight;
};
