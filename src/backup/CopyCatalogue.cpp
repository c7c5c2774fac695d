/*
 * Keeps a SQLite record of the copies in a destination folder and answers which copies came from a
 * given source. Opening checks that the path still leads to the held folder, refuses links and,
 * for a reader, rolls back a leftover journal; Sound and ShapeOf then judge the file and lead to
 * Create, Migrate or plain reading. A false result with m_problem still empty means damaged or
 * foreign, and that alone makes Open move the file aside. Lookups work on m_records and
 * m_bySource, filled from the tables at the first lookup, while Keep and Forget commit to the
 * tables first and then bring both maps in line. A failed call on the open catalogue goes through
 * Fail, which closes the connection, so later calls see a null m_db and do nothing.
 */
#include "backup/CopyCatalogue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bumped when the tables change; an earlier version is brought forward step
// by step, a later one left as it is.
constexpr int kVersion = 2;
// "Mrwb": marks the file as this program's catalogue.
constexpr int kApplicationId = 0x4D727762;
// Two runs into one destination take turns; one record batch is quick, even
// on a slow stick.
constexpr int kBusyMilliseconds = 5000;

// The key (path, volume) is what holds a copy to one source per volume: INSERT OR REPLACE in Keep
// relies on it to overwrite the row of the same volume and leave the others.
constexpr char kSources[] = "CREATE TABLE sources ("
                            " path BLOB NOT NULL,"
                            " volume BLOB NOT NULL,"
                            " source BLOB NOT NULL,"
                            " source_time INTEGER NOT NULL,"
                            " track INTEGER NOT NULL DEFAULT 0,"
                            " PRIMARY KEY (path, volume)) WITHOUT ROWID";

// Unsigned values (size, checksum, inode, audio) go in as signed 64-bit integers with the same
// bits and are cast back in ReadCopy, so a large checksum shows as negative in the table. Only
// audio may be NULL, which stands for no value rather than for 0.
constexpr char kSchema[] = "CREATE TABLE copies ("
                           " path BLOB PRIMARY KEY,"
                           " size INTEGER NOT NULL,"
                           " copy_time INTEGER NOT NULL,"
                           " checksum INTEGER NOT NULL,"
                           " made INTEGER NOT NULL,"
                           " change_time INTEGER NOT NULL DEFAULT 0,"
                           " inode INTEGER NOT NULL DEFAULT 0,"
                           " audio INTEGER) WITHOUT ROWID";

// The first version kept one source in the copy's row; the second keeps the
// sources apart and what tells a copy untouched and its song.
constexpr const char* kToSecond[] = {
    kSources,
    "INSERT INTO sources SELECT path, volume, source, source_time, 0 FROM copies",
    "ALTER TABLE copies ADD COLUMN change_time INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE copies ADD COLUMN inode INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE copies ADD COLUMN audio INTEGER",
    "ALTER TABLE copies DROP COLUMN volume",
    "ALTER TABLE copies DROP COLUMN source",
    "ALTER TABLE copies DROP COLUMN source_time",
};

// Every record with its sources, one row per source, in the same columns
// whatever the version.
constexpr char kReadSecond[] = "SELECT c.path, c.size, c.copy_time, c.change_time, c.inode, c.checksum, c.audio,"
                               " c.made, s.volume, s.source, s.source_time, s.track"
                               " FROM copies c LEFT JOIN sources s ON s.path = c.path ORDER BY c.path";
// Constants fill the columns the first version lacks, so ReadCopy and All can use the same column
// numbers for both queries. Any change to the column order here must be made in kReadSecond and in
// both readers.
constexpr char kReadFirst[] = "SELECT path, size, copy_time, 0, 0, checksum, NULL, made, volume, source,"
                              " source_time, 0 FROM copies ORDER BY path";

// Index keys: hashes only, so 50,000 records cost no key strings; a lookup
// holds each record found to what was asked.
uint64_t SourceKey(const std::string& volume, const std::string& path)
{
    const std::hash<std::string_view> hash;
    // The multiplier makes the two parts unequal in rank. With a plain XOR, volume "a" with path
    // "b" would give the same key as volume "b" with path "a", and equal strings would all give 0.
    return hash(volume) ^ (hash(path) * 0x9E3779B97F4A7C15ULL);
}

uint64_t TrackKey(const std::string& volume, uint64_t track)
{
    const std::hash<std::string_view> hash;
    // Track keys share one map with the path keys, so the constants differ from those in SourceKey
    // to spread the two kinds apart. A clash costs only an extra comparison, because OfSource
    // checks the record itself.
    return hash(volume) ^ ((track + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL);
}

// A prepared statement, finalized when it goes.
class Statement {
public:
    // A failed prepare leaves m_statement null, which sqlite3_finalize accepts, so the destructor
    // needs no test. Callers look at Prepared() before they trust a step.
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return m_rc == SQLITE_OK; }
    int PrepareCode() const { return m_rc; }
    void Bind(int index, const std::string& bytes)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go before the step.
        // An empty string still has a non-null data pointer and is therefore bound as a blob of
        // length zero, not as NULL, which the NOT NULL columns would refuse.
        sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    void Bind(int index, const std::optional<uint64_t>& value)
    {
        if (value)
            sqlite3_bind_int64(m_statement, index, static_cast<int64_t>(*value));
        else
            sqlite3_bind_null(m_statement, index);
    }
    int Step() { return sqlite3_step(m_statement); }
    void Reset()
    {
        // A statement must be reset before it can be bound again for the next record. The result
        // of the reset is ignored because it only repeats the failure that Step already gave.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    std::string Bytes(int column) const
    {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        // SQLite gives a null pointer for a blob of length zero as well as for NULL, so both come
        // back as an empty string. Where the difference matters, ask Null().
        return bytes == nullptr ? std::string() : std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    int64_t Number(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool Null(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return text == nullptr ? std::string() : std::string(text);
    }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_rc = SQLITE_ERROR;
};

bool Damage(int rc)
{
    // Extended result codes carry the primary code in their low eight bits: SQLITE_CORRUPT_INDEX
    // is 779, and 779 & 0xff is 11, SQLITE_CORRUPT. Without the mask such a code would pass for
    // some other fault and the file would not be set aside.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

bool Locked(int rc)
{
    // The same mask as in Damage: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// SQLite says "database or disk is full", or an I/O error whose cause was
// the disk's space.
bool Full(sqlite3* db, int rc)
{
    const int error = sqlite3_system_errno(db);
    return (rc & 0xff) == SQLITE_FULL || error == ENOSPC || error == EDQUOT;
}

// Runs sql that gives no rows; the SQLite result code.
int Execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The copy's facts of a row of kReadSecond or kReadFirst.
CopyRecord ReadCopy(const Statement& row)
{
    // Sources stay empty here, since one copy may span several rows; All adds them row by row.
    CopyRecord record;
    record.copy = row.Bytes(0);
    record.size = static_cast<uint64_t>(row.Number(1));
    record.copyTime = row.Number(2);
    record.changeTime = row.Number(3);
    record.inode = static_cast<uint64_t>(row.Number(4));
    record.checksum = static_cast<uint64_t>(row.Number(5));
    // NULL leaves audio unset, so a copy without an audio hash is not mistaken for one whose hash
    // is 0.
    if (!row.Null(6))
        record.audio = static_cast<uint64_t>(row.Number(6));
    record.made = row.Number(7);
    return record;
}

} // namespace

const SourceRecord* CopyRecord::SourceOn(const std::string& volume) const
{
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const SourceRecord& s) { return s.volume == volume; });
    // The pointer leads into sources and holds only until that vector changes or the record goes.
    return found == sources.end() ? nullptr : &*found;
}

CopyCatalogue::~CopyCatalogue()
{
    Close();
}

void CopyCatalogue::Close()
{
    // The v2 form matters: Fail can run while a Statement in ShapeOf or All is still alive. SQLite
    // then puts off the real close until that statement is finalized, where plain sqlite3_close
    // would refuse and leave the connection open. A null handle is accepted.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_version = 0;
    // m_bySource holds pointers into m_records, so the two are emptied together. m_problem is left
    // alone, so that the reason can still be read after the close.
    m_records.clear();
    m_bySource.clear();
    m_recordsRead = false;
}

bool CopyCatalogue::Open(const std::string& destination, Access access)
{
    const int fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Close();
        m_problem = "コピーの記録のフォルダ " + destination + " を開けません";
        return false;
    }
    const bool opened = Open(fd, destination, access);
    ::close(fd);
    return opened;
}

bool CopyCatalogue::Open(int folderFd, const std::string& destination, Access access)
{
    // An object may be opened again: the earlier connection, its records and its message go first.
    Close();
    m_problem.clear();
    if (folderFd < 0)
        return access == Access::ReadOnly; // a folder a dry run would make holds nothing yet
    // SQLite opens by path and refuses one that passes a link: the folder
    // the run holds is named by its own path, free of links, and that path
    // must still be this folder.
    std::string folder;
    char buffer[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
    // readlink writes no terminating zero, so the length n bounds the string. When the link cannot
    // be read, as without /proc, realpath resolves the links in the user's path instead.
    if (const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer - 1); n > 0 && buffer[0] == '/') {
        folder.assign(buffer, static_cast<size_t>(n));
    } else if (char* real = ::realpath(destination.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    struct stat held {};
    struct stat named {};
    // Device and inode together identify a folder. If the path was renamed or replaced after the
    // folder was opened, they differ and nothing is opened, since SQLite would otherwise work in
    // another folder than the run.
    if (folder.empty() || ::fstat(folderFd, &held) != 0 || ::stat(folder.c_str(), &named) != 0
        || held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        m_problem = "コピーの記録のフォルダ " + destination + " の場所を確かめられません";
        return false;
    }
    // The root is special because it already ends in a slash: "/" becomes an empty prefix, giving
    // "/" plus the name, while "/mnt/stick" gives "/mnt/stick/" plus the name.
    const std::string path = (folder == "/" ? "" : folder) + "/" + kCatalogueName;
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    // Success with m_db still null: IsOpen() is false and lookups find nothing. errno is still
    // that of the lstat just above, so no call may come between. Any error but ENOENT goes on and
    // is reported by the steps below.
    if (access == Access::ReadOnly && !exists && errno == ENOENT)
        return true;
    // The journal is checked as well because SQLite derives that name itself and opens it without
    // being asked. A name that does not exist passes.
    for (const std::string& own : {path, path + "-journal"})
        if (::lstat(own.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            m_problem = "コピーの記録 " + own + " はリンクなので使いません";
            return false;
        }
    if (access == Access::ReadOnly && !RollBack(path))
        return false;
    if (OpenFile(path, access))
        return true;
    // A message means the file is locked, unreadable or of a later version, so it must stay where
    // it is. Only an empty one lets the code go on to move it.
    if (!m_problem.empty())
        return false;
    if (access == Access::ReadOnly) {
        m_problem = "コピーの記録が壊れているか、このプログラムのものではありません";
        return false;
    }
    // Damaged or not ours: set aside, never deleted, and started anew.
    const std::string aside = MoveAside(path);
    if (aside.empty()) {
        m_problem = "コピーの記録 (" + std::string(kCatalogueName) + ") が壊れていて、よけることもできません";
        return false;
    }
    if (!OpenFile(path, access))
        return false;
    // Here Open succeeds and still leaves a message, so Problem() being non-empty does not by
    // itself mean that the catalogue is closed.
    m_problem = "コピーの記録が壊れているか、このプログラムのものでなかったので " + aside + " に移し、新しく作りました";
    return true;
}

bool CopyCatalogue::RollBack(const std::string& path)
{
    struct stat st {};
    // No journal, or one of length zero, holds nothing to play back, so the file need not be
    // opened for writing at all.
    if (::lstat((path + "-journal").c_str(), &st) != 0 || st.st_size == 0)
        return true;
    // A run ended while it wrote its records: a reader that may not write
    // cannot read past its journal. Reading once with write access rolls the
    // unfinished change back (SQLite's own recovery; nothing the user made
    // changes), unless a run still writing holds the file.
    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE is left out so that a read-only run cannot make a catalogue where there
    // is none.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyMilliseconds);
        // Opening alone does not touch the file. The first read takes the lock, finds the journal
        // and plays it back, so some query that reads the database is needed.
        rc = Execute(db, "SELECT count(*) FROM sqlite_master");
    }
    // SQLite usually hands out a handle even when the open fails, so it is closed on every path.
    sqlite3_close_v2(db);
    // Damage counts as done here: OpenFile meets the same fault again and reports it the way Open
    // expects, with m_problem empty.
    if (rc == SQLITE_OK || Damage(rc))
        return true;
    m_problem = "コピーの記録に途中で終わった書き込みが残っていて、戻せないため読めません (" + std::string(sqlite3_errstr(rc)) +
        ")。このフォルダに書き込める人が一度 verify か backup を実行すると戻ります";
    return false;
}

bool CopyCatalogue::OpenFile(const std::string& path, Access access)
{
    // SQLITE_OPEN_FULLMUTEX serializes calls into SQLite on this connection; the maps of this
    // class have no lock of their own. SQLITE_OPEN_NOFOLLOW backs up the link check in Open.
    const int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX
        | (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        m_problem = "コピーの記録 (" + std::string(kCatalogueName) + ") を開けません (" + sqlite3_errstr(rc) + ")";
        Close();
        return false;
    }
    // SQLite's default rollback journal is kept (never WAL): it needs nothing
    // a FAT drive lacks, such as shared memory.
    sqlite3_busy_timeout(m_db, kBusyMilliseconds);
    // sqlite3_open_v2 reads little or nothing of the file, so a damaged one gets this far and is
    // found out by Sound.
    if (Sound(access))
        return true;
    Close();
    return false;
}

CopyCatalogue::Shape CopyCatalogue::ShapeOf(int& version)
{
    // One statement reads all four values, so they belong to the same state of the file even while
    // another run is writing.
    Statement read(m_db, "SELECT (SELECT application_id FROM pragma_application_id),"
                         " (SELECT user_version FROM pragma_user_version),"
                         " (SELECT count(*) FROM sqlite_master),"
                         " (SELECT count(*) FROM sqlite_master WHERE type='table' AND name='copies')");
    const int step = read.Prepared() ? read.Step() : read.PrepareCode();
    if (step != SQLITE_ROW) {
        // Fail closes the connection and sets m_problem, so this Foreign differs from the ones
        // below: callers that go on afterwards must test m_db first.
        Fail("読めません");
        return Shape::Foreign;
    }
    const int64_t application = read.Number(0);
    version = static_cast<int>(read.Number(1));
    const bool tables = read.Number(2) != 0;
    const bool copies = read.Number(3) == 1;
    // An application id of 0 means unmarked and is let through to the version and table tests; any
    // other foreign id ends it here.
    if (application != 0 && application != kApplicationId)
        return Shape::Foreign;
    if (!tables && version == 0)
        return Shape::Earlier; // new: version 0, nothing made yet
    // A database with tables of its own but user_version 0 ends here as Foreign, as does one with
    // version 1 and no copies table. Version 1 with that table is Earlier, and version 3 with it
    // is Later.
    if (!copies || version < 1)
        return Shape::Foreign;
    if (version > kVersion)
        return Shape::Later;
    return version == kVersion ? Shape::Ours : Shape::Earlier;
}

bool CopyCatalogue::Sound(Access access)
{
    int rc = SQLITE_OK;
    {
        // The inner block finalizes the check, and so ends its read, before Create or Migrate
        // begins a transaction on the same connection.
        Statement check(m_db, "PRAGMA quick_check");
        rc = check.Prepared() ? check.Step() : check.PrepareCode();
        // quick_check gives the single row "ok" for a sound file and otherwise rows of faults, so
        // the first row decides.
        if (rc == SQLITE_ROW && check.Text(0) != "ok")
            return false; // damaged: m_problem stays empty
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Damage gets no message on purpose of the contract with Open: empty means the file may be
        // set aside. A lock or another read error gets one and keeps the file in place.
        if (Locked(rc))
            m_problem = "コピーの記録が他の実行に使われたままです";
        else if (!Damage(rc))
            m_problem = "コピーの記録を読めません (" + std::string(sqlite3_errstr(rc)) + ")";
        return false;
    }
    int version = 0;
    switch (ShapeOf(version)) {
    case Shape::Foreign:
        return false;
    case Shape::Later:
        // Written by a later version of this program: its records follow
        // rules this one does not know. Left exactly as it is.
        m_problem = "コピーの記録 (" + std::string(kCatalogueName) + ") はこのプログラムの新しい版のものなので、変えずに残しました";
        return false;
    case Shape::Ours:
        m_version = version;
        return true;
    case Shape::Earlier:
        break;
    }
    // Set before the read-only return because All picks its query by it: 1 reads the old columns,
    // 0 means there are no tables to read.
    m_version = version;
    if (access == Access::ReadOnly)
        return true; // read as it stands; an empty one has nothing yet
    return version == 0 ? Create() : Migrate();
}

bool CopyCatalogue::Create()
{
    // Another run may be making it this moment.
    if (Execute(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail("作れません"), false;
    // The shape is read again now that the write lock is held. If another run made the tables in
    // the meantime, the transaction is closed with nothing changed and theirs are used.
    int version = 0;
    if (ShapeOf(version) == Shape::Ours && m_db != nullptr) {
        m_version = version;
        return Execute(m_db, "COMMIT") == SQLITE_OK || (Fail("作れません"), false);
    }
    // ShapeOf may have closed the connection, so m_db is tested before it is used again.
    int rc = m_db == nullptr ? SQLITE_ERROR : Execute(m_db, kSchema);
    if (rc == SQLITE_OK)
        rc = Execute(m_db, kSources);
    // Both numbers live in the database header and take part in the transaction, so the tables and
    // their version appear together or not at all.
    if (rc == SQLITE_OK)
        rc = Execute(m_db, ("PRAGMA application_id=" + std::to_string(kApplicationId) + ";PRAGMA user_version="
                            + std::to_string(kVersion)).c_str());
    if (rc == SQLITE_OK)
        rc = Execute(m_db, "COMMIT");
    if (rc != SQLITE_OK) {
        if (m_db != nullptr)
            Execute(m_db, "ROLLBACK");
        return Fail("作れません"), false;
    }
    m_version = kVersion;
    return true;
}

bool CopyCatalogue::Migrate()
{
    // One transaction: a run killed half-way leaves the earlier version whole.
    if (Execute(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail("新しい形にできません"), false;
    int version = 0;
    // Read again under the write lock: another run may have migrated first. The shape is then
    // Ours, no step runs and the commit changes nothing.
    const Shape shape = ShapeOf(version);
    // The order of kToSecond counts: the sources are copied out of copies before the columns that
    // held them are dropped. The first failing step ends the loop with its code in rc.
    int rc = m_db == nullptr ? SQLITE_ERROR : SQLITE_OK;
    if (rc == SQLITE_OK && shape == Shape::Earlier && version == 1)
        for (const char* step : kToSecond)
            if ((rc = Execute(m_db, step)) != SQLITE_OK)
                break;
    if (rc == SQLITE_OK && shape == Shape::Earlier)
        rc = Execute(m_db, ("PRAGMA application_id=" + std::to_string(kApplicationId) + ";PRAGMA user_version="
                            + std::to_string(kVersion)).c_str());
    if (rc == SQLITE_OK)
        rc = Execute(m_db, "COMMIT");
    // A shape that turned out Later or Foreign runs no step and gets no version stamp, but is
    // refused here even though its empty commit succeeded.
    if (rc != SQLITE_OK || (shape != Shape::Earlier && shape != Shape::Ours)) {
        if (m_db != nullptr)
            Execute(m_db, "ROLLBACK");
        return Fail("新しい形にできません"), false;
    }
    m_version = kVersion;
    return true;
}

std::string CopyCatalogue::MoveAside(const std::string& path)
{
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The first try has the bare time stamp, the next ones end in "-2", "-3" and so on up to
    // "-99"; after that the caller gets an empty string.
    for (int n = 1; n < 100; ++n) {
        std::string aside = path + ".damaged-" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
        struct stat st {};
        // Both names must be free, since the journal is to follow under the matching name.
        if (::lstat(aside.c_str(), &st) == 0 || ::lstat((aside + "-journal").c_str(), &st) == 0)
            continue;
        // Taken by another run this moment, or not at all: never over a name.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0
            && !(errno == EINVAL && ::link(path.c_str(), aside.c_str()) == 0 && ::unlink(path.c_str()) == 0)) {
            // EINVAL is what a file system without RENAME_NOREPLACE gives; link then does the same
            // job, as it too refuses a name in use. Either way EEXIST means the name was just
            // taken, so the next number is tried, and any other error ends the attempt.
            if (errno == EEXIST)
                continue;
            return {};
        }
        // The journal belongs to the old file: left in place, it would be
        // played back into the new one.
        const std::string journal = path + "-journal";
        if (::lstat(journal.c_str(), &st) == 0)
            ::rename(journal.c_str(), (aside + "-journal").c_str());
        return aside;
    }
    return {};
}

void CopyCatalogue::Fail(const char* what)
{
    // The first reason stays: a later failure does not replace a message already set.
    if (m_problem.empty() && m_db != nullptr) {
        // The code and text belong to the connection, so they are read before Close gives it up.
        const int rc = sqlite3_extended_errcode(m_db);
        m_problem = Locked(rc)     ? "コピーの記録が他の実行に使われたままです"
            : Full(m_db, rc) ? "コピー先がいっぱいで、コピーの記録を保存できません"
                             : "コピーの記録を" + std::string(what) + " (" + sqlite3_errmsg(m_db) + ")";
    }
    // Besides the connection, this empties both maps, so no reference into m_records may be used
    // after a call to Fail.
    Close();
}

void CopyCatalogue::ReadRecords()
{
    if (m_db == nullptr || m_recordsRead)
        return;
    for (CopyRecord& record : All()) {
        // The key is copied out before the record is moved. Passing record.copy and the moved
        // record in one call would depend on the order in which the arguments are evaluated.
        std::string copy = record.copy;
        // Index must get the element inside the map, not the local record, because it stores the
        // address. unordered_map keeps its elements in place when it grows, so those addresses
        // stay good.
        Index(m_records.emplace(std::move(copy), std::move(record)).first->second);
    }
    m_recordsRead = true;
}

void CopyCatalogue::Index(const CopyRecord& record)
{
    for (const SourceRecord& source : record.sources) {
        m_bySource.emplace(SourceKey(source.volume, source.path), &record);
        // Track 0 means no id. Indexing it would put every source without one on a volume under
        // the same key.
        if (source.track != 0)
            m_bySource.emplace(TrackKey(source.volume, source.track), &record);
    }
}

std::optional<CopyRecord> CopyCatalogue::Find(const std::string& copy)
{
    ReadRecords();
    // Tested after ReadRecords, as a failed read closes the connection.
    if (m_db == nullptr)
        return std::nullopt;
    const auto found = m_records.find(copy);
    if (found == m_records.end())
        return std::nullopt;
    return found->second;
}

std::vector<CopyRecord> CopyCatalogue::OfSource(const std::string& volume, const std::string& path, uint64_t track)
{
    ReadRecords();
    std::vector<const CopyRecord*> found;
    const auto look = [&](uint64_t key) {
        const auto [first, last] = m_bySource.equal_range(key);
        for (auto at = first; at != last; ++at) {
            const SourceRecord* on = at->second->SourceOn(volume);
            // The key is only a hash, and entries of former sources remain in the index, so the
            // record's present source on this volume must match by path or by track. A track match
            // finds a song whose path has changed.
            if (on != nullptr && (on->path == path || (track != 0 && on->track == track)))
                found.push_back(at->second);
        }
    };
    // A record that matches by both path and track is found twice, and one indexed again by Keep
    // more often still; the sort and unique below leave it once.
    look(SourceKey(volume, path));
    if (track != 0)
        look(TrackKey(volume, track));
    std::vector<CopyRecord> records;
    // Copies are handed out, not pointers, so the caller may go on to Keep or Forget while holding
    // them.
    records.reserve(found.size());
    for (const CopyRecord* record : found)
        records.push_back(*record);
    std::sort(records.begin(), records.end(), [](const CopyRecord& a, const CopyRecord& b) { return a.copy < b.copy; });
    records.erase(std::unique(records.begin(), records.end(),
                              [](const CopyRecord& a, const CopyRecord& b) { return a.copy == b.copy; }),
                  records.end());
    return records;
}

void CopyCatalogue::Keep(const std::vector<CopyRecord>& records)
{
    if (m_db == nullptr || records.empty())
        return;
    if (m_version != kVersion)
        return Fail("書けません"); // read-only: never reached by a writing run
    if (Execute(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail("書けません");
    std::vector<CopyRecord> kept;
    {
        // The block finalizes these statements before Fail closes the connection below. One left
        // alive would put off the real close, and with it the rollback.
        Statement copy(m_db, "INSERT OR REPLACE INTO copies (path, size, copy_time, checksum, made, change_time,"
                             " inode, audio) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        Statement drop(m_db, "DELETE FROM sources WHERE path = ?");
        Statement source(m_db, "INSERT OR REPLACE INTO sources (path, volume, source, source_time, track)"
                               " VALUES (?, ?, ?, ?, ?)");
        bool ok = copy.Prepared() && drop.Prepared() && source.Prepared();
        for (size_t i = 0; ok && i < records.size(); ++i) {
            const CopyRecord& record = records[i];
            copy.Bind(1, record.copy);
            copy.Bind(2, static_cast<int64_t>(record.size));
            copy.Bind(3, record.copyTime);
            copy.Bind(4, static_cast<int64_t>(record.checksum));
            copy.Bind(5, record.made);
            copy.Bind(6, record.changeTime);
            copy.Bind(7, static_cast<int64_t>(record.inode));
            copy.Bind(8, record.audio);
            ok = copy.Step() == SQLITE_DONE;
            copy.Reset();
            // The old sources go before the new ones are written. Say a copy has sources on
            // volumes A and B and the record brings A: with newBytes only A remains, without it A
            // is overwritten and B stays.
            if (ok && record.newBytes) {
                drop.Bind(1, record.copy);
                ok = drop.Step() == SQLITE_DONE;
                drop.Reset();
            }
            for (const SourceRecord& from : record.sources) {
                if (!ok)
                    break;
                source.Bind(1, record.copy);
                source.Bind(2, from.volume);
                source.Bind(3, from.path);
                source.Bind(4, from.time);
                source.Bind(5, static_cast<int64_t>(from.track));
                ok = source.Step() == SQLITE_DONE;
                source.Reset();
            }
        }
        // Memory is changed only after the commit, so the maps do not hold what the file refused.
        if (ok && Execute(m_db, "COMMIT") == SQLITE_OK) {
            // Nothing to update yet: the first lookup will read these records from the tables.
            if (!m_recordsRead)
                return;
            for (const CopyRecord& record : records) {
                CopyRecord merged = record;
                const auto before = m_records.find(record.copy);
                // Repeats in memory what the tables just did: sources on volumes the new record
                // does not name are carried over, unless the bytes are new.
                if (before != m_records.end() && !record.newBytes)
                    for (const SourceRecord& earlier : before->second.sources)
                        if (merged.SourceOn(earlier.volume) == nullptr)
                            merged.sources.push_back(earlier);
                // newBytes is an instruction to this call and not a fact of the copy, so it is not
                // remembered.
                merged.newBytes = false;
                // An existing record is assigned in place and keeps its address, so pointers
                // already in m_bySource still lead to it.
                CopyRecord& stored = m_records[record.copy];
                stored = std::move(merged);
                // Entries of the sources it had stay: a lookup holds each
                // record found to what was asked.
                Index(stored);
            }
            return;
        }
    }
    Fail("書けません"); // the open transaction ends with the connection
}

void CopyCatalogue::Forget(const std::string& copy)
{
    if (m_db == nullptr || m_version != kVersion)
        return;
    if (Execute(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail("書けません");
    bool ok = true;
    // No foreign key ties the tables, so the sources need their own delete; left behind, they
    // would join a later record of the same path.
    for (const char* sql : {"DELETE FROM sources WHERE path = ?", "DELETE FROM copies WHERE path = ?"}) {
        Statement drop(m_db, sql);
        drop.Bind(1, copy);
        ok = ok && drop.Prepared() && drop.Step() == SQLITE_DONE;
    }
    if (!ok || Execute(m_db, "COMMIT") != SQLITE_OK)
        return Fail("書けません");
    const auto gone = m_records.find(copy);
    if (gone == m_records.end())
        return;
    // The index entries go first, as they hold the record's address and would dangle after the
    // erase. The whole index is searched by address because it may hold keys of former sources
    // that the record no longer lists.
    std::erase_if(m_bySource, [&](const auto& entry) { return entry.second == &gone->second; });
    m_records.erase(gone);
}

std::vector<CopyRecord> CopyCatalogue::All()
{
    std::vector<CopyRecord> records;
    if (m_db == nullptr || m_version == 0)
        return records;
    Statement all(m_db, m_version < 2 ? kReadFirst : kReadSecond);
    if (!all.Prepared())
        return Fail("読めません"), records;
    int rc = SQLITE_ROW;
    while ((rc = all.Step()) == SQLITE_ROW) {
        // Rows come ordered by path, so those of one copy are neighbours. A copy with two sources
        // gives two rows: the first starts the record, the second only adds its source.
        if (records.empty() || records.back().copy != all.Bytes(0)) {
            records.push_back(ReadCopy(all));
            records.back().firstVersion = m_version < 2;
        }
        // The LEFT JOIN gives NULL source columns for a copy without sources, which keeps the copy
        // in the result with an empty list.
        if (all.Null(8))
            continue; // a copy whose sources are not known
        records.back().sources.push_back(
            {all.Bytes(8), all.Bytes(9), all.Number(10), static_cast<uint64_t>(all.Number(11))});
    }
    // Anything but SQLITE_DONE means the reading broke off. The rows read so far are still
    // returned, so IsOpen() is what tells a full list from a partial one.
    if (rc != SQLITE_DONE)
        Fail("読めません");
    return records;
}
