#include "backup/CopyCatalogue.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bumped when the table changes; a catalogue of another version is set aside.
constexpr int kVersion = 1;
// Two runs into one destination take turns; one record batch is quick, even
// on a slow stick.
constexpr int kBusyMilliseconds = 5000;

constexpr char kSchema[] = "CREATE TABLE IF NOT EXISTS copies ("
                           " path BLOB PRIMARY KEY,"
                           " volume BLOB NOT NULL,"
                           " source BLOB NOT NULL,"
                           " size INTEGER NOT NULL,"
                           " source_time INTEGER NOT NULL,"
                           " copy_time INTEGER NOT NULL,"
                           " checksum INTEGER NOT NULL,"
                           " made INTEGER NOT NULL) WITHOUT ROWID";

// A prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return m_rc == SQLITE_OK; }
    int PrepareCode() const { return m_rc; }
    void Bind(int index, const std::string& bytes)
    {
        sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    int Step() { return sqlite3_step(m_statement); }
    void Reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    std::string Bytes(int column) const
    {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return bytes == nullptr ? std::string() : std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    int64_t Number(int column) const { return sqlite3_column_int64(m_statement, column); }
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
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

bool Locked(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Runs sql that gives no rows; the SQLite result code.
int Execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

CopyRecord ReadRecord(const Statement& row, int first)
{
    CopyRecord record;
    record.volume = row.Bytes(first);
    record.source = row.Bytes(first + 1);
    record.size = static_cast<uint64_t>(row.Number(first + 2));
    record.sourceTime = row.Number(first + 3);
    record.copyTime = row.Number(first + 4);
    record.checksum = static_cast<uint64_t>(row.Number(first + 5));
    record.made = row.Number(first + 6);
    return record;
}

} // namespace

CopyCatalogue::~CopyCatalogue()
{
    Close();
}

void CopyCatalogue::Close()
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_records.clear();
    m_recordsRead = false;
}

bool CopyCatalogue::Open(const std::string& destination, Access access)
{
    Close();
    m_problem.clear();
    const std::string path = destination + "/" + kCatalogueName;
    struct stat st {};
    if (access == Access::ReadOnly && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    if (OpenFile(path, access))
        return true;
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
    m_problem = "コピーの記録が壊れていたので " + aside + " に移し、新しく作りました";
    return true;
}

bool CopyCatalogue::OpenFile(const std::string& path, Access access)
{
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
    if (Sound(access))
        return true;
    Close();
    return false;
}

bool CopyCatalogue::Sound(Access access)
{
    int rc = SQLITE_OK;
    {
        Statement check(m_db, "PRAGMA quick_check");
        rc = check.Prepared() ? check.Step() : check.PrepareCode();
        if (rc == SQLITE_ROW && check.Text(0) != "ok")
            return false; // damaged: m_problem stays empty
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (Locked(rc))
            m_problem = "コピーの記録が他の実行に使われたままです";
        else if (!Damage(rc))
            m_problem = "コピーの記録を読めません (" + std::string(sqlite3_errstr(rc)) + ")";
        return false;
    }
    const auto shape = [this](int& version, int& tables, int& ours) {
        Statement read(m_db, "SELECT (SELECT user_version FROM pragma_user_version),"
                             " (SELECT count(*) FROM sqlite_master),"
                             " (SELECT count(*) FROM sqlite_master WHERE type='table' AND name='copies')");
        const int step = read.Prepared() ? read.Step() : read.PrepareCode();
        if (step == SQLITE_ROW) {
            version = static_cast<int>(read.Number(0));
            tables = static_cast<int>(read.Number(1));
            ours = static_cast<int>(read.Number(2));
        }
        return step;
    };
    int version = 0, tables = 0, ours = 0;
    if (rc = shape(version, tables, ours); rc != SQLITE_ROW)
        return Fail("読めません"), false;
    if (version == kVersion && ours == 1)
        return true;
    if (version != 0 || tables != 0)
        return false; // another program's database, or another version: set aside
    if (access == Access::ReadOnly)
        return true; // empty: nothing recorded yet
    // A new catalogue; another run may be making it this moment.
    if (rc = Execute(m_db, "BEGIN IMMEDIATE"); rc != SQLITE_OK)
        return Fail("作れません"), false;
    rc = Execute(m_db, kSchema);
    if (rc == SQLITE_OK)
        rc = Execute(m_db, ("PRAGMA user_version=" + std::to_string(kVersion)).c_str());
    if (rc == SQLITE_OK)
        rc = Execute(m_db, "COMMIT");
    if (rc != SQLITE_OK) {
        Execute(m_db, "ROLLBACK");
        return Fail("作れません"), false;
    }
    return true;
}

std::string CopyCatalogue::MoveAside(const std::string& path)
{
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n < 100; ++n) {
        std::string aside = path + ".damaged-" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0 || ::lstat((aside + "-journal").c_str(), &st) == 0)
            continue;
        // Taken by another run this moment, or not at all: never over a name.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0
            && !(errno == EINVAL && ::link(path.c_str(), aside.c_str()) == 0 && ::unlink(path.c_str()) == 0)) {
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
    if (m_problem.empty() && m_db != nullptr) {
        const int rc = sqlite3_extended_errcode(m_db);
        m_problem = Locked(rc) ? "コピーの記録が他の実行に使われたままです"
                               : "コピーの記録を" + std::string(what) + " (" + sqlite3_errmsg(m_db) + ")";
    }
    Close();
}

std::optional<CopyRecord> CopyCatalogue::Find(const std::string& copy)
{
    if (m_db != nullptr && !m_recordsRead) {
        for (CopyRecord& record : All())
            m_records.emplace(record.copy, std::move(record));
        m_recordsRead = true;
    }
    if (m_db == nullptr)
        return std::nullopt;
    const auto found = m_records.find(copy);
    if (found == m_records.end())
        return std::nullopt;
    return found->second;
}

void CopyCatalogue::Keep(const std::vector<CopyRecord>& records)
{
    if (m_db == nullptr || records.empty())
        return;
    if (Execute(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return Fail("書けません");
    {
        Statement keep(m_db, "INSERT OR REPLACE INTO copies (path, volume, source, size, source_time, copy_time,"
                             " checksum, made) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        bool ok = keep.Prepared();
        for (size_t i = 0; ok && i < records.size(); ++i) {
            const CopyRecord& record = records[i];
            keep.Bind(1, record.copy);
            keep.Bind(2, record.volume);
            keep.Bind(3, record.source);
            keep.Bind(4, static_cast<int64_t>(record.size));
            keep.Bind(5, record.sourceTime);
            keep.Bind(6, record.copyTime);
            keep.Bind(7, static_cast<int64_t>(record.checksum));
            keep.Bind(8, record.made);
            ok = keep.Step() == SQLITE_DONE;
            keep.Reset();
        }
        if (ok && Execute(m_db, "COMMIT") == SQLITE_OK) {
            if (m_recordsRead)
                for (const CopyRecord& record : records)
                    m_records[record.copy] = record;
            return;
        }
    }
    Fail("書けません"); // the open transaction ends with the connection
}

std::vector<CopyRecord> CopyCatalogue::All()
{
    std::vector<CopyRecord> records;
    if (m_db == nullptr)
        return records;
    Statement all(m_db, "SELECT path, volume, source, size, source_time, copy_time, checksum, made FROM copies ORDER BY path");
    if (!all.Prepared())
        return Fail("読めません"), records;
    int rc = SQLITE_ROW;
    while ((rc = all.Step()) == SQLITE_ROW) {
        CopyRecord record = ReadRecord(all, 1);
        record.copy = all.Bytes(0);
        records.push_back(std::move(record));
    }
    if (rc != SQLITE_DONE)
        Fail("読めません");
    return records;
}
