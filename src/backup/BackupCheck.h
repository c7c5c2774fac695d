#pragma once

#include "backup/CopyCatalogue.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What a catalogued copy was found to be against its record.
enum class CopyState { Ok, Damaged, Missing, Changed };

// A copy found other than its record says.
struct CopyProblem {
    std::string path; // the destination as named, "/", then the copy below it
    CopyState state = CopyState::Ok;
    std::string reason; // for people
};

// Why a destination cannot be checked at all.
struct CheckOpening {
    enum class Fault { None, FolderUnopened, NotAFolder, NoCatalogue, CatalogueUnusable };
    Fault fault = Fault::None;
    int error = 0;      // the errno value of FolderUnopened
    std::string reason; // for people
    // What the fault is about: the destination for the folder's faults, its
    // catalogue file for the catalogue's.
    std::string path;

    bool Ok() const { return fault == Fault::None; }
};

// How far a check has come, for a front end to show.
struct CheckProgress {
    int32_t copiesDone = 0;
    int32_t copies = 0;
    uint64_t bytesDone = 0; // of the recorded sizes: a copy found short or gone counts whole once passed
    uint64_t bytes = 0;
    std::string copyInHand; // below the destination; "" before the first
};

// What a check found.
struct CheckResult {
    int32_t ok = 0;
    int32_t damaged = 0;
    int32_t missing = 0;
    int32_t changed = 0;
    std::vector<CopyProblem> problems; // in the catalogue's order
    // A stop came; the copies from the one in hand on were not checked.
    bool stopped = false;
    int32_t notChecked = 0;

    int32_t Checked() const { return ok + damaged + missing + changed; }
};

// Checks a backup folder without the source: every copy its catalogue
// records is read from the disk (not from the cache that wrote it) and held
// to the record's size, times and checksum. Nothing in the folder is
// changed: the catalogue is opened read-only and never made; no link is
// followed, below the destination or to a copy; a FIFO or device in a
// copy's place is looked at, never opened. A recorded path that could lead
// out of the destination is not used. Open then Execute, the latter on a
// worker thread if the front end likes; Progress may be read from any thread
// meanwhile. The stop flag, any non-zero value, is honoured between copies
// and between two pieces of one; it must outlive the check.
class BackupCheck {
public:
    BackupCheck(std::string destination, const std::atomic<int32_t>& stop);
    ~BackupCheck();
    BackupCheck(const BackupCheck&) = delete;
    BackupCheck& operator=(const BackupCheck&) = delete;

    // Opens the destination and reads its catalogue's records.
    CheckOpening Open();
    // Checks the records Open read (none when it failed). stopped is set
    // when the flag is set at the end, even if every copy was checked.
    CheckResult Execute();

    CheckProgress Progress() const;

private:
    const std::string m_destination;
    const std::atomic<int32_t>& m_stop;
    int m_folder = -1;
    std::vector<CopyRecord> m_records;

    // What Progress reads: the totals, the copies passed and the one in hand
    // under the lock; the bytes read of the one in hand apart, as they come
    // often.
    mutable std::mutex m_lock;
    int32_t m_copies = 0;
    uint64_t m_bytes = 0;
    int32_t m_copiesDone = 0;
    uint64_t m_passedBytes = 0;
    std::string m_copyInHand;
    uint64_t m_inHandSize = 0;
    std::atomic<uint64_t> m_inHandBytes{0};
};
