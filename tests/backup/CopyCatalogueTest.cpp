// The catalogue of copies: what it keeps, how it grows from one version to
// the next, and how it steps aside when it cannot be trusted, never losing
// a file.
#include "TempDir.h"
#include "backup/CopyCatalogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so the tests that compare two readings
// also check which names the folder holds.
std::string Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Works on a connection of its own, past CopyCatalogue, to make files that class would not write
// itself. sqlite3_open creates a missing file. A failed ASSERT leaves only this helper, not the
// calling test, and needs the void return type. The connection is closed before the return, so the
// caller can read the file's bytes or open it anew with no lock held.
void Sql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The fixed values are chosen to show a column that is too narrow or swapped with another: each
// field a test reads back differs from its neighbours.
CopyRecord Record(std::string copy, std::vector<SourceRecord> sources, uint64_t checksum)
{
    CopyRecord record;
    record.copy = std::move(copy);
    record.sources = std::move(sources);
    // More than 32 bits hold (4294967296), so a size cut to 32 bits would come back as 105032704.
    record.size = 4400000000;
    // Nineteen digits, beyond the 53 bits a double keeps exactly: a detour through floating point
    // would lose the last ones. The change time differs by 100000000, so the two cannot be mixed
    // up unseen.
    record.copyTime = 1765800000123456789;
    record.changeTime = 1765800000223456789;
    record.inode = 77;
    record.checksum = checksum;
    // Differs from the checksum in the lowest bit alone, whatever the checksum: 4 gives 5, 0 gives
    // 1.
    record.audio = checksum ^ 1;
    record.made = 1765800000;
    // With this set, Keep drops the sources recorded earlier for the same copy; when false, it
    // adds the new ones to them.
    record.newBytes = true;
    return record;
}

// The writer lives in an inner scope and is gone before the reader opens, so what the second half
// finds came from the file and not from memory.
TEST(CopyCatalogue, KeepsRecordsByCopyPathAndFindsThemBySource)
{
    TempDir dir;
    // The checksum has its top bit set, and SQLite's integers are signed: it is stored as a
    // negative number and must come back as the same unsigned one. The negative source time must
    // keep its sign too.
    CopyRecord a = Record("Band/同じ曲名.mp3", {{"ipod:8K5331DCTXL", "iPod_Control/Music/F12/ABCD.mp3", -5, 0xAB}},
                          0xfedcba9876543210);
    // The bytes \xff and \x80 are not valid UTF-8 here. Paths are plain bytes on Linux, so the
    // catalogue has to find such a name without converting or refusing it.
    CopyRecord b = Record(std::string("bad\xff/name.mp3"), {{"path:/", std::string("m\x80/x.mp3"), 0, 0}}, 0);
    // No audio checksum is something other than one of 0, and must still be absent after the round
    // trip.
    b.audio.reset();
    {
        CopyCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadWrite)) << catalogue.Problem();
        EXPECT_FALSE(catalogue.Find(a.copy));
        catalogue.Keep({a, b});
        // The same song from a second iPod: both sources stay.
        CopyRecord second = a;
        // The record handed over lists the new source alone; Keep has to join it to the one
        // already stored.
        second.sources = {{"ipod:SECOND", "iPod_Control/Music/F01/WXYZ.mp3", 7, 0xCD}};
        second.newBytes = false;
        catalogue.Keep({second});
        EXPECT_EQ(catalogue.Find(a.copy)->sources.size(), 2u);
        // New bytes in b's copy: its earlier source speaks for it no more.
        CopyRecord renewed = b;
        renewed.sources = {{"path:/", "n/y.mp3", 1, 0}};
        renewed.checksum = 1;
        catalogue.Keep({renewed});
    }
    CopyCatalogue catalogue;
    ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadOnly));
    // Four records were kept but under two copy paths: a later record for a path takes the place
    // of the earlier one.
    ASSERT_EQ(catalogue.All().size(), 2u);
    const std::optional<CopyRecord> found = catalogue.Find(a.copy);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, a.size);
    EXPECT_EQ(found->copyTime, a.copyTime);
    EXPECT_EQ(found->changeTime, a.changeTime);
    EXPECT_EQ(found->inode, a.inode);
    EXPECT_EQ(found->checksum, a.checksum);
    EXPECT_EQ(found->audio, a.audio);
    EXPECT_FALSE(found->firstVersion);
    ASSERT_NE(found->SourceOn("ipod:8K5331DCTXL"), nullptr);
    EXPECT_EQ(found->SourceOn("ipod:8K5331DCTXL")->time, -5);
    EXPECT_EQ(found->SourceOn("ipod:SECOND")->track, 0xCDu);
    const std::optional<CopyRecord> other = catalogue.Find(b.copy);
    ASSERT_EQ(other->sources.size(), 1u);
    EXPECT_EQ(other->sources[0].path, "n/y.mp3");
    EXPECT_FALSE(other->audio);

    // By path on its volume, or by the database's id wherever the file went.
    EXPECT_EQ(catalogue.OfSource("ipod:8K5331DCTXL", "iPod_Control/Music/F12/ABCD.mp3", 0).size(), 1u);
    // The path matches nothing stored; the id 0xAB alone finds the song.
    EXPECT_EQ(catalogue.OfSource("ipod:8K5331DCTXL", "iPod_Control/Music/F40/MOVED.mp3", 0xAB).size(), 1u);
    // Path and id both belong to the first iPod. An id counts only together with its volume, since
    // two iPods may use the same one.
    EXPECT_TRUE(catalogue.OfSource("ipod:SECOND", "iPod_Control/Music/F12/ABCD.mp3", 0xAB).empty());
    // The source dropped by the renewal is no longer found. The source that replaced it also has
    // id 0 on this volume, so this shows as well that 0 means "no id" and never matches as one.
    EXPECT_TRUE(catalogue.OfSource("path:/", std::string("m\x80/x.mp3"), 0).empty());
    EXPECT_TRUE(catalogue.Problem().empty());
}

TEST(CopyCatalogue, ReadOnlyMakesNothingAndAForeignDatabaseIsSetAside)
{
    TempDir dir;
    CopyCatalogue catalogue;
    // No catalogue yet is no failure for a reader: it opens, finds nothing and creates no file.
    EXPECT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadOnly));
    EXPECT_FALSE(catalogue.Find("x.mp3"));
    EXPECT_TRUE(NamesIn(dir.Path()).empty());

    // Another program's database under the name: kept, beside a new one.
    const std::string path = dir.Path() + "/" + kCatalogueName;
    Sql(path, "CREATE TABLE notes (text); INSERT INTO notes VALUES ('mine')");
    const std::string before = Bytes(path);
    // The same object is opened again, so each Open starts afresh. A reader can only refuse the
    // foreign file; setting it aside is left to a writer.
    EXPECT_FALSE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadOnly));
    EXPECT_FALSE(catalogue.Problem().empty());
    EXPECT_EQ(NamesIn(dir.Path()).size(), 1u);

    // Open succeeds and still leaves a message: a Problem text alone does not mean the catalogue
    // is unusable.
    ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadWrite));
    EXPECT_NE(catalogue.Problem().find("新しく作りました"), std::string::npos) << catalogue.Problem();
    const std::vector<std::string> names = NamesIn(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    // The names come sorted, and the plain name is the beginning of the other, so it stands first.
    EXPECT_EQ(names[0], kCatalogueName);
    EXPECT_TRUE(names[1].starts_with(std::string(kCatalogueName) + ".damaged-")) << names[1];
    EXPECT_EQ(Bytes(dir.Path() + "/" + names[1]), before);
    catalogue.Keep({Record("a.mp3", {{"v", "s", 2, 0}}, 4)});
    EXPECT_TRUE(catalogue.Find("a.mp3"));
}

// The first version's catalogue, as it made it: read as it stands by a
// reader, brought forward in one transaction by a writer, every record kept.
TEST(CopyCatalogue, AFirstVersionCatalogueIsReadAndBroughtForward)
{
    TempDir dir;
    const std::string path = dir.Path() + "/" + kCatalogueName;
    // This layout holds a single source in the copy's own row. The casts matter: SQLite never
    // takes a text value as equal to a blob, so a path stored as text would not be found by its
    // bytes.
    Sql(path, "CREATE TABLE IF NOT EXISTS copies ( path BLOB PRIMARY KEY, volume BLOB NOT NULL, source BLOB NOT NULL,"
              " size INTEGER NOT NULL, source_time INTEGER NOT NULL, copy_time INTEGER NOT NULL,"
              " checksum INTEGER NOT NULL, made INTEGER NOT NULL) WITHOUT ROWID; PRAGMA user_version=1;"
              " INSERT INTO copies VALUES (CAST('A/x.mp3' AS BLOB), CAST('ipod:S' AS BLOB),"
              " CAST('iPod_Control/Music/F00/X.mp3' AS BLOB), 1000, 111, 222, 333, 444);");
    // The reader must go first. Once the writer has brought the file forward, no first-version
    // file is left to read.
    for (const auto access : {CopyCatalogue::Access::ReadOnly, CopyCatalogue::Access::ReadWrite}) {
        CopyCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(dir.Path(), access)) << catalogue.Problem();
        EXPECT_TRUE(catalogue.Problem().empty()) << catalogue.Problem();
        const std::optional<CopyRecord> record = catalogue.Find("A/x.mp3");
        ASSERT_TRUE(record);
        ASSERT_EQ(record->sources.size(), 1u);
        EXPECT_EQ(record->sources[0].volume, "ipod:S");
        EXPECT_EQ(record->sources[0].path, "iPod_Control/Music/F00/X.mp3");
        EXPECT_EQ(record->sources[0].time, 111);
        EXPECT_EQ(record->size, 1000u);
        EXPECT_EQ(record->copyTime, 222);
        EXPECT_EQ(record->checksum, 333u);
        // The old table has no column for this or for the audio checksum: 0 and an empty optional
        // stand for "not known".
        EXPECT_EQ(record->changeTime, 0);
        EXPECT_FALSE(record->audio);
        // A writer migrates it: the record then reads as one of this version.
        EXPECT_EQ(record->firstVersion, access == CopyCatalogue::Access::ReadOnly);
    }
    // Opens the file already brought forward, so a second writer must leave the old record in
    // place and add to it.
    CopyCatalogue catalogue;
    ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadWrite));
    EXPECT_EQ(catalogue.OfSource("ipod:S", "iPod_Control/Music/F00/X.mp3", 0).size(), 1u);
    catalogue.Keep({Record("b.mp3", {{"ipod:S", "y", 1, 2}}, 5)});
    EXPECT_EQ(catalogue.All().size(), 2u);
}

// A catalogue of a later version is left exactly as it is, by readers and
// writers alike: never set aside, never written.
TEST(CopyCatalogue, ALaterVersionIsLeftAsItIs)
{
    TempDir dir;
    const std::string path = dir.Path() + "/" + kCatalogueName;
    {
        CopyCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadWrite));
        catalogue.Keep({Record("a.mp3", {{"v", "s", 2, 0}}, 4)});
    }
    // Runs after the writer has closed. The higher version number is what marks the file as later;
    // the added column makes its table differ from the known one too.
    Sql(path, "PRAGMA user_version = 3; ALTER TABLE copies ADD COLUMN rating INTEGER");
    const std::string before = Bytes(path);
    for (const auto access : {CopyCatalogue::Access::ReadWrite, CopyCatalogue::Access::ReadOnly}) {
        CopyCatalogue catalogue;
        EXPECT_FALSE(catalogue.Open(dir.Path(), access));
        EXPECT_NE(catalogue.Problem().find("新しい版"), std::string::npos) << catalogue.Problem();
        EXPECT_FALSE(catalogue.Find("a.mp3"));
        // Keep after a refused Open must do nothing: the comparison of bytes at the end would show
        // a write.
        catalogue.Keep({Record("b.mp3", {{"v", "t", 2, 0}}, 5)});
    }
    // One name only: no file set aside and no journal left.
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{kCatalogueName});
    EXPECT_EQ(Bytes(path), before);
}

// A run killed while it wrote its records leaves a hot journal; a reader
// rolls it back and reads the records as they were before.
TEST(CopyCatalogue, AReaderRollsBackAKilledRunsJournal)
{
    TempDir dir;
    const std::string path = dir.Path() + "/" + kCatalogueName;
    {
        CopyCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadWrite));
        catalogue.Keep({Record("kept.mp3", {{"v", "s", 2, 0}}, 4)});
    }
    // The child opens its own connection after the fork, because an SQLite connection must not be
    // carried across one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // With a cache of one page SQLite has to write changed pages to the database before any
        // commit, and must first save the old ones in the journal. With a large cache the changes
        // could stay in memory, and the kill would leave nothing to roll back.
        sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; DELETE FROM copies; DELETE FROM sources;", nullptr, nullptr,
                     nullptr);
        for (int i = 0; i < 2000; ++i)
            sqlite3_exec(db, ("INSERT INTO copies VALUES (CAST('f" + std::to_string(i) +
                              "' AS BLOB), 1, 2, 3, 4, 0, 0, NULL)").c_str(),
                         nullptr, nullptr, nullptr);
        ::_exit(0); // killed: no commit, no rollback
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Proves the setup: without a journal that has content, the checks below would pass with no
    // rollback at all.
    struct stat st {};
    ASSERT_EQ(::stat((path + "-journal").c_str(), &st), 0);
    ASSERT_GT(st.st_size, 0);

    CopyCatalogue catalogue;
    // Rolling back writes to the database file, so even ReadOnly access has to be able to do that.
    ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadOnly)) << catalogue.Problem();
    EXPECT_TRUE(catalogue.Find("kept.mp3"));
    EXPECT_EQ(catalogue.All().size(), 1u);
}

// A destination reached through a link has its catalogue; the catalogue file
// itself must not be a link.
TEST(CopyCatalogue, ADestinationThroughALinkHasItsCatalogueButTheFileNeverIsALink)
{
    TempDir dir;
    fs::create_directories(dir.Path() + "/disk/Music");
    fs::create_directory_symlink(dir.Path() + "/disk", dir.Path() + "/link");
    {
        CopyCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(dir.Path() + "/link/Music", CopyCatalogue::Access::ReadWrite)) << catalogue.Problem();
        EXPECT_TRUE(catalogue.Problem().empty()) << catalogue.Problem();
        catalogue.Keep({Record("a.mp3", {{"v", "s", 2, 0}}, 4)});
    }
    EXPECT_TRUE(fs::exists(dir.Path() + "/disk/Music/" + kCatalogueName));
    CopyCatalogue reader;
    ASSERT_TRUE(reader.Open(dir.Path() + "/link/Music", CopyCatalogue::Access::ReadOnly)) << reader.Problem();
    EXPECT_TRUE(reader.Find("a.mp3"));

    fs::create_directory(dir.Path() + "/other");
    // The link leads to a sound catalogue, so it is refused for being a link and not for its
    // contents.
    fs::create_symlink(dir.Path() + "/disk/Music/" + kCatalogueName, dir.Path() + "/other/" + kCatalogueName);
    for (const auto access : {CopyCatalogue::Access::ReadWrite, CopyCatalogue::Access::ReadOnly}) {
        CopyCatalogue catalogue;
        EXPECT_FALSE(catalogue.Open(dir.Path() + "/other", access));
        EXPECT_NE(catalogue.Problem().find("リンク"), std::string::npos) << catalogue.Problem();
    }
    // The writer has not set the link aside or put a new catalogue in its place.
    EXPECT_TRUE(fs::is_symlink(dir.Path() + "/other/" + kCatalogueName));
}

// A destination too full to take the records says so in words, not in
// SQLite's English (a small tmpfs, where the machine lets the test mount one).
TEST(CopyCatalogue, AFullDiskIsSaidInWords)
{
    TempDir dir;
    const std::string disk = dir.Path() + "/disk";
    fs::create_directory(disk);
    // Mounting needs privileges that an ordinary run lacks; the test is then skipped, not failed.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // Declared after the folder and before the catalogue. Destruction runs backwards, so the
    // catalogue closes first, then the disk is unmounted, then the folder is removed, also when an
    // ASSERT ends the test early. MNT_DETACH unmounts even while something is still in use.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    CopyCatalogue catalogue;
    ASSERT_TRUE(catalogue.Open(disk, CopyCatalogue::Access::ReadWrite)) << catalogue.Problem();
    // Kept while there is room, so the later failure comes from the full disk alone.
    catalogue.Keep({Record("a.mp3", {{"v", "a", 2, 0}}, 4)});
    ASSERT_TRUE(catalogue.Problem().empty()) << catalogue.Problem();
    // The copies took the rest of the disk.
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing each block makes the full disk show at once instead of staying hidden in the
        // stream's buffer.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    std::vector<CopyRecord> records;
    // Enough records that they cannot fit into the free space of pages the database already has:
    // it must grow, and cannot.
    for (int i = 0; i < 200; ++i)
        records.push_back(Record("song " + std::to_string(i) + ".mp3", {{"v", std::to_string(i), 2, 0}}, i));
    catalogue.Keep(records);
    EXPECT_EQ(catalogue.Problem(), "コピー先がいっぱいで、コピーの記録を保存できません");
    // After such a failure the catalogue closes itself, so callers must be ready for it to be shut
    // after Keep.
    EXPECT_FALSE(catalogue.IsOpen());
}

} // namespace
