#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

// The catalogue's file name at the root of a destination.
inline constexpr char kCatalogueName[] = ".merrowby-catalog.db";

// Where a copy's bytes came from: one source per volume (file system or
// iPod), so the same song copied from two iPods keeps both.
struct SourceRecord {
    std::string volume; // the file system or iPod the source was on
    std::string path;   // below that volume's root
    int64_t time = 0;   // the source's modification time, nanoseconds since 1970
    uint64_t track = 0; // the iPod database's persistent id of the song or playlist; 0: none
};

// One copy in a destination and the song it came from.
struct CopyRecord {
    std::string copy; // below the destination, "/" between names
    std::vector<SourceRecord> sources;
    uint64_t size = 0;
    int64_t copyTime = 0;   // the copy's modification time, as its file system kept it
    // Which file the copy was once named, where its file system keeps that
    // (0 where it does not, as on FAT): anyone's later change to the file
    // changes its change time, a replacement its inode.
    int64_t changeTime = 0;
    uint64_t inode = 0;
    uint64_t checksum = 0;         // XXH3-64 of the bytes
    std::optional<uint64_t> audio; // of their audio payload: the song's identity
    int64_t made = 0;              // seconds since 1970
    // Recorded by the first version, before the times were taken after the
    // copy was named: its time may be cut to the file system's step.
    bool firstVersion = false;
    // To Keep: the copy's bytes are new, so the sources recorded for the
    // bytes before speak for it no more.
    bool newBytes = false;

    // The record's source on volume, or nullptr.
    const SourceRecord* SourceOn(const std::string& volume) const;
};

// The record of the copies in a destination (".merrowby-catalog.db", SQLite,
// marked as this program's by its application id). It helps a run know which
// song a copy holds and lets copies be checked without their sources; it is
// never a reason to remove a file. Every fault (missing, unreadable, locked,
// damaged) makes it step aside: it then finds nothing and keeps nothing, and
// Problem() says once why. A file that is not a catalogue of ours is renamed
// aside with a time stamp and a new one is started; a catalogue of an earlier
// version is brought forward in one transaction; one of a later version is
// left exactly as it is.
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
    // The same in the destination folder open on folderFd (reached through
    // the links in destination, as the user named it).
    bool Open(int folderFd, const std::string& destination, Access access);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // The record of the copy at path. The records are read once, on the
    // first call: a re-run asks for every song, and one query per song
    // would cost more than the look at the file it spares.
    std::optional<CopyRecord> Find(const std::string& copy);
    // The records with a source on volume at path, or with the persistent
    // id track there (0: none), in copy path order.
    std::vector<CopyRecord> OfSource(const std::string& volume, const std::string& path, uint64_t track);
    // Adds or replaces (by copy path) the records, in one transaction; a
    // record's sources join those kept unless it holds new bytes.
    void Keep(const std::vector<CopyRecord>& records);
    // Drops the record of a copy this program removed (its own earlier file).
    void Forget(const std::string& copy);
    // Every record, by copy path.
    std::vector<CopyRecord> All();

    // Why the catalogue could not be used, for the user; empty when it could.
    const std::string& Problem() const { return m_problem; }

private:
    enum class Shape { Ours, Earlier, Later, Foreign };

    bool OpenFile(const std::string& path, Access access);
    // Rolls back a run's unfinished change that its journal holds, so a
    // read-only catalogue can be read; false, with m_problem, when the
    // folder does not allow it.
    bool RollBack(const std::string& path);
    // Checks that the open file is a sound catalogue of ours, bringing an
    // earlier version forward and making the tables of a new one; false
    // when it cannot be used (damaged or not ours: m_problem stays empty).
    bool Sound(Access access);
    Shape ShapeOf(int& version);
    bool Migrate();
    bool Create();
    // Moves a damaged catalogue and its journal aside; gives the new name.
    std::string MoveAside(const std::string& path);
    // Gives up on the catalogue after a failed call, saying why once.
    void Fail(const char* what);
    void ReadRecords();
    void Index(const CopyRecord& record);

    sqlite3* m_db = nullptr;
    int m_version = 0; // of the open file
    std::string m_problem;
    // Every record by copy path, once read; kept in step with Keep.
    std::unordered_map<std::string, CopyRecord> m_records;
    // The records (in m_records) by volume and source path, and by volume
    // and persistent id.
    std::unordered_multimap<uint64_t, const CopyRecord*> m_bySource;
    bool m_recordsRead = false;
};
