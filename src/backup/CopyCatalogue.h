#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

// The catalogue's file name at the root of a destination.
inline constexpr char kCatalogueName[] = ".merrowby-catalog.db";

// One copy in a destination and the song it came from.
struct CopyRecord {
    std::string copy;   // below the destination, "/" between names
    std::string volume; // the file system or iPod the source was on
    std::string source; // below that volume's root
    uint64_t size = 0;
    int64_t sourceTime = 0; // the source's modification time, nanoseconds since 1970
    int64_t copyTime = 0;   // the copy's, as its file system kept it
    uint64_t checksum = 0;  // XXH3-64 of the bytes
    int64_t made = 0;       // seconds since 1970
};

// The record of the copies in a destination (".merrowby-catalog.db", SQLite).
// It helps a run know which song a copy holds and lets copies be checked
// without their sources; it is never a reason to remove a file. Every fault
// (missing, unreadable, locked, damaged) makes it step aside: it then finds
// nothing and keeps nothing, and Problem() says once why. A damaged
// catalogue is renamed aside with a time stamp and a new one is started.
class CopyCatalogue {
public:
    enum class Access { ReadWrite, ReadOnly };

    CopyCatalogue() = default;
    ~CopyCatalogue();
    CopyCatalogue(const CopyCatalogue&) = delete;
    CopyCatalogue& operator=(const CopyCatalogue&) = delete;

    // Opens the catalogue of the destination folder at path; ReadWrite makes
    // it when missing. False, with Problem(), when it cannot be used; a
    // read-only catalogue that does not exist is no problem, only empty.
    bool Open(const std::string& destination, Access access);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // The record of the copy at path. The records are read once, on the
    // first call: a re-run asks for every song, and one query per song
    // would cost more than the look at the file it spares.
    std::optional<CopyRecord> Find(const std::string& copy);
    // Adds or replaces (by copy path) the records, in one transaction.
    void Keep(const std::vector<CopyRecord>& records);
    // Every record, by copy path.
    std::vector<CopyRecord> All();

    // Why the catalogue could not be used, for the user; empty when it could.
    const std::string& Problem() const { return m_problem; }

private:
    bool OpenFile(const std::string& path, Access access);
    // Checks that the open file is a sound catalogue of ours (making its
    // table in a new one); false when it is damaged or foreign.
    bool Sound(Access access);
    // Moves a damaged catalogue and its journal aside; gives the new name.
    std::string MoveAside(const std::string& path);
    // Gives up on the catalogue after a failed call, saying why once.
    void Fail(const char* what);

    sqlite3* m_db = nullptr;
    std::string m_problem;
    // Every record by copy path, once read; kept in step with Keep.
    std::unordered_map<std::string, CopyRecord> m_records;
    bool m_recordsRead = false;
};
