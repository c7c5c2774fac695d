// The backup engine over real files, with a file layer double where a test
// needs a file system that refuses names (as Linux vfat does) or fails.
#include "backup/BackupTexts.h"
#include "backup/CopyCatalogue.h"
#include "backup/CopyPreview.h"
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "TempDir.h"
#include "backup/CBackupEngine.h"
#include "backup/SafeNames.h"
#include "platform/PosixFileLayer.h"
#include "platform/PosixFileLook.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

// The real layer, but names holding a character FAT cannot store are refused
// with EINVAL's class, copies go through named temporary files as FAT has no
// unnamed ones, and a hook sees every copy.
class VfatLikeFiles : public PosixFileLayer {
public:
    int OpenUnnamed(int) override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    std::function<FileOutcome(const std::string& source, const std::string& destination)> onCopy;
    std::vector<std::string> folders;

    FileResult OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override
    {
        folders.push_back(parent.Path() + "/" + name);
        if (Refused(name))
            return {FileOutcome::InvalidName, "refused"};
        return PosixFileLayer::OpenSubfolder(parent, name, folder);
    }
    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         const FileIdentity& replaces, PendingCopy& pending) override
    {
        if (Refused(name))
            return {FileOutcome::InvalidName, "refused"};
        if (onCopy) {
            const FileOutcome injected = onCopy(source, folder.Path() + "/" + name);
            if (injected != FileOutcome::Ok)
                return {injected, "injected"};
        }
        return PosixFileLayer::WriteCopy(source, folder, name, replaces, pending);
    }

private:
    static bool Refused(const std::string& name) { return name.find_first_of(":*?\"<>|\\") != std::string::npos; }
};

struct SongFixture {
    std::string file; // below the source folder
    std::string title, artist, album;
    std::string track = ""; // TRCK, when given (MP3 only)
};

// Songs searched from a source folder, grouped, all selected unless told.
class Library {
public:
    explicit Library(const std::vector<SongFixture>& songs, SongCategory category = SONG_CATEGORY_ARTIST)
    {
        for (const SongFixture& s : songs)
            Add(s);
        m_request.category = category;
        m_request.destination = Destination();
        fs::create_directory(Destination());
        Rescan();
    }

    // The collection changes between two backups.
    void Add(const SongFixture& s)
    {
        const mp3::Bytes track = s.track.empty() ? "" : mp3::Frame23("TRCK", mp3::TextBody(0, s.track));
        m_dir.Write("src/" + s.file, IsMp4FileName(s.file) ? mp4::TaggedSong(s.title, s.artist, s.album, "Pop")
                                                           : mp3::Song(s.title, s.artist, s.album, "Pop", 2, track));
    }
    void Remove(const std::string& file) { fs::remove(m_dir.Path() + "/src/" + file); }
    // Searches again, selects every song and groups them.
    void Rescan()
    {
        m_list.Search(m_dir.Path() + "/src", nullptr);
        for (CSongInfo* song = m_list.GetFirst(); song; song = m_list.GetNext())
            song->SetMark(MARK_SELECTED, 1);
        BuildGroups(m_list, m_groups, static_cast<SongCategory>(m_request.category));
    }
    std::string Source(const std::string& file) const { return m_dir.Path() + "/src/" + file; }
    // The songs in the order the search found them, the order of a group.
    std::vector<CSongInfo*> InListOrder()
    {
        std::vector<CSongInfo*> songs;
        for (CSongInfo* song = m_list.GetFirst(); song; song = m_list.GetNext())
            songs.push_back(song);
        return songs;
    }
    std::string Outer() const { return m_dir.Path(); }

    std::string Destination() const { return m_dir.Path() + "/dst"; }
    BackupRequest& Request() { return m_request; }
    const SongGroupList& Groups() const { return m_groups; }
    CSongInfo* Song(const std::string& file)
    {
        for (CSongInfo* song = m_list.GetFirst(); song; song = m_list.GetNext())
            if (song->GetFilePath() == m_dir.Path() + "/src/" + file)
                return song;
        return nullptr;
    }

    // Runs a backup and checks that every selected song was counted once.
    BackupResult& Run(IFileLayer* files = nullptr)
    {
        std::unique_ptr<CBackupEngine> engine =
            files ? std::make_unique<CBackupEngine>(*files) : std::make_unique<CBackupEngine>();
        std::atomic<int32_t> abort{0};
        engine->Run(abort, m_request, m_result, m_groups);
        int32_t selected = 0;
        for (CSongInfo* song = m_list.GetFirst(); song; song = m_list.GetNext())
            selected += song->GetMark(MARK_SELECTED);
        EXPECT_EQ(m_result.processed.load(), selected);
            EXPECT_EQ(m_result.copied + m_result.present + m_result.failed, m_result.processed.load());
        EXPECT_EQ(m_result.verified, m_request.verify ? m_result.copied + m_result.present : 0);
        EXPECT_EQ(m_result.failures.size(), static_cast<size_t>(m_result.failed));
        for (const BackupFailure& failure : m_result.failures)
            EXPECT_FALSE(failure.reason.empty());
        return m_result;
    }

    BackupResult& RunWith(IFileLayer& files, std::atomic<int32_t>& abort)
    {
        CBackupEngine engine(files);
        engine.Run(abort, m_request, m_result, m_groups);
        return m_result;
    }

    // Every file below the destination but its catalogue, as paths relative to it.
    std::set<std::string> Copies() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(Destination()))
            if (!entry.path().filename().string().starts_with(kCatalogueName))
                found.insert(fs::relative(entry.path(), Destination()).string() + (entry.is_directory() ? "/" : ""));
        return found;
    }

    // Everything in the test folder outside src/ and dst/.
    std::set<std::string> Outside() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path())) {
            const std::string relative = fs::relative(entry.path(), m_dir.Path()).string();
            if (!relative.starts_with("src") && !relative.starts_with("dst"))
                found.insert(relative);
        }
        return found;
    }

private:
    TempDir m_dir;
    CSongList m_list;
    SongGroupList m_groups;
    BackupRequest m_request;
    BackupResult m_result;
};

// The failed songs, and beside them their reasons, in the order they failed.
std::vector<CSongInfo*> FailedSongs(const BackupResult& result)
{
    std::vector<CSongInfo*> songs;
    for (const BackupFailure& failure : result.failures)
        songs.push_back(failure.song);
    return songs;
}

std::vector<std::string> Reasons(const BackupResult& result)
{
    std::vector<std::string> reasons;
    for (const BackupFailure& failure : result.failures)
        reasons.push_back(failure.reason);
    return reasons;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BackupEngine, PerGroupFoldersAndOwnNames)
{
    Library lib({{"F00/AAAA.mp3", "One", "Artist A", "X"},
                 {"F01/BBBB.mp3", "Two", "Artist B", "X"},
                 {"F02/CCCC.mp3", "Three", "", "X"},
                 {"F03/DDDD.mp3", "", "Artist A", "X"}});
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.copied, 4);
    uint64_t bytes = 0;
    for (const char* file : {"F00/AAAA.mp3", "F01/BBBB.mp3", "F02/CCCC.mp3", "F03/DDDD.mp3"})
        bytes += fs::file_size(lib.Song(file)->GetFilePath());
    EXPECT_EQ(r.copiedSize, bytes);
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"Artist A/", "Artist A/AAAA.mp3", "Artist A/DDDD.mp3", "Artist B/",
                                                   "Artist B/BBBB.mp3", "その他/", "その他/CCCC.mp3"}));
    EXPECT_EQ(ReadAll(lib.Destination() + "/Artist A/AAAA.mp3"), ReadAll(lib.Song("F00/AAAA.mp3")->GetFilePath()));
}

TEST(BackupEngine, NamesByTitle)
{
    std::string longTitle;
    for (int i = 0; i < 100; ++i)
        longTitle += "曲"; // 300 bytes
    Library lib({{"F00/AAAA.mp3", "Intro", "A", ""},
                 {"F01/BBBB.mp3", "Intro", "A", ""},
                 {"F02/CCCC.mp3", "", "A", ""},
                 {"F03/DDDD.mp3", longTitle, "A", ""},
                 {"F04/EEEE.mp3", "intro", "A", ""}});
    lib.Request().nameByTitle = 1;
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.copied, 5);
    std::string cut;
    for (int i = 0; i < 83; ++i)
        cut += "曲"; // 249 bytes: the most whole characters within 251
    const std::set<std::string> copies = lib.Copies();
    EXPECT_EQ(copies.size(), 6u) << testing::PrintToString(copies);
    EXPECT_TRUE(copies.contains("A/CCCC.mp3")); // no title: its own name
    // Three songs called Intro or intro (one folder on a FAT disk too) get
    // three names, the later ones numbered in the order they were copied.
    std::set<std::string> intros, contents;
    for (const std::string& name : copies) {
        if (name.starts_with("A/Intro") || name.starts_with("A/intro")) {
            intros.insert(name.substr(2, 7) == "Intro (" || name.substr(2, 7) == "intro (" ? name.substr(8) : "");
            contents.insert(ReadAll(lib.Destination() + "/" + name));
        }
    }
    EXPECT_EQ(intros, (std::set<std::string>{"", "(2).mp3", "(3).mp3"}));
    EXPECT_EQ(contents, (std::set<std::string>{ReadAll(lib.Song("F00/AAAA.mp3")->GetFilePath()),
                                               ReadAll(lib.Song("F01/BBBB.mp3")->GetFilePath()),
                                               ReadAll(lib.Song("F04/EEEE.mp3")->GetFilePath())}));
    EXPECT_TRUE(copies.contains("A/" + cut + ".mp3"));
}

// MP4 songs sit beside MP3 songs: named by title they keep their own
// extension in lower case; named by file they keep the name whole.
TEST(BackupEngine, Mp4SongsKeepTheirOwnExtension)
{
    Library lib({{"F00/AAAA.mp3", "夜に駆ける", "YOASOBI", ""},
                 {"F01/BBBB.M4A", "夜に駆ける", "YOASOBI", ""},
                 {"F02/CCCC.m4b", "Book", "YOASOBI", ""},
                 {"F03/DDDD.m4p", "Old", "YOASOBI", ""},
                 {"F04/EEEE.m4a", "夜に駆ける", "YOASOBI", ""}});
    lib.Request().nameByTitle = 1;
    EXPECT_EQ(lib.Run().copied, 5);
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"YOASOBI/", "YOASOBI/夜に駆ける.mp3", "YOASOBI/夜に駆ける.m4a",
                                                   "YOASOBI/夜に駆ける (2).m4a", "YOASOBI/Book.m4b", "YOASOBI/Old.m4p"}));
    EXPECT_EQ(lib.Run().present, 5); // a second run finds every copy

    // Named otherwise, the copies are known where they are; overwriting
    // makes them anew under today's names.
    lib.Request().nameByTitle = 0;
    lib.Request().sameFolder = 1;
    EXPECT_EQ(lib.Run().present, 5);
    lib.Request().overwrite = 1;
    EXPECT_EQ(lib.Run().copied, 5);
    EXPECT_TRUE(lib.Copies().contains("BBBB.M4A"));
}

TEST(BackupEngine, SameTitleInOneFolderNeverSharesAName)
{
    for (const int overwrite : {0, 1}) {
        Library lib({{"F00/AAAA.mp3", "Same", "A", ""}, {"F01/BBBB.mp3", "Same", "B", ""}});
        lib.Request().sameFolder = 1;
        lib.Request().nameByTitle = 1;
        lib.Request().overwrite = overwrite;
        const BackupResult& r = lib.Run();
        EXPECT_EQ(r.copied, 2) << overwrite;
        EXPECT_EQ(lib.Copies(), (std::set<std::string>{"Same.mp3", "Same (2).mp3"})) << overwrite;
        // Groups go in key order: A's song first.
        EXPECT_EQ(ReadAll(lib.Destination() + "/Same.mp3"), ReadAll(lib.Song("F00/AAAA.mp3")->GetFilePath()));
    }
}

TEST(BackupEngine, SecondRunFindsEverySongPresent)
{
    Library lib({{"F00/AAAA.mp3", "Intro", "AC/DC", ""},
                 {"F01/BBBB.mp3", "Intro", "AC/DC", ""},
                 {"F02/CCCC.mp3", "What?", "Who?", ""},
                 {"F03/DDDD.mp3", "..", "X", ""}});
    lib.Request().nameByTitle = 1;
    VfatLikeFiles files;
    const BackupResult& first = lib.Run(&files);
    EXPECT_EQ(first.copied, 4);
    const std::set<std::string> copies = lib.Copies();
    EXPECT_EQ(copies, (std::set<std::string>{"AC_DC/", "AC_DC/Intro.mp3", "AC_DC/Intro (2).mp3", "Who_/",
                                             "Who_/What_.mp3", "X/", "X/__.mp3"}));

    const BackupResult& second = lib.Run(&files);
    EXPECT_EQ(second.present, 4);
    EXPECT_EQ(second.copied, 0);
    EXPECT_EQ(lib.Copies(), copies);

    lib.Request().overwrite = 1;
    EXPECT_EQ(lib.Run(&files).copied, 4);
    EXPECT_EQ(lib.Copies(), copies);
}

TEST(BackupEngine, NamesFromTagsStayInsideTheDestination)
{
    Library lib({{"F00/AAAA.mp3", "../../x", "AC/DC", ""},
                 {"F01/BBBB.mp3", "a/b", "..", ""},
                 {"F02/CCCC.mp3", "..", ".", ""},
                 {"F03/DDDD.mp3", ".", "../..", ""}});
    lib.Request().nameByTitle = 1;
    const std::set<std::string> before = lib.Outside();
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.copied, 4);
    EXPECT_EQ(lib.Outside(), before);
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"AC_DC/", "AC_DC/_._.._x.mp3", "__/", "__/a_b.mp3", "_/", "_/__.mp3",
                                                   "_._../", "_._../_.mp3"}));
}

TEST(BackupEngine, RefusedNamesAreCleanedOnTheSecondTry)
{
    Library lib({{"F00/AAAA.mp3", "a:b?c\"d*e", "Q?", ""},
                 {"F01/BBBB.mp3", "ソ:ニー", "Q?", ""},
                 {"F02/CCCC.mp3", "x:y", "Q?", ""}});
    lib.Request().nameByTitle = 1;
    VfatLikeFiles files;
    const BackupResult& r = lib.Run(&files);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"Q_/", "Q_/a_b_c_d_e.mp3", "Q_/ソ_ニー.mp3", "Q_/x_y.mp3"}));

    // Without titles the own file names are used; the cleaned folder is
    // reused. The copies stand under their earlier names; overwriting makes
    // them anew under today's.
    lib.Request().nameByTitle = 0;
    EXPECT_EQ(lib.Run(&files).present, 3);
    lib.Request().overwrite = 1;
    EXPECT_EQ(lib.Run(&files).copied, 3);
    EXPECT_TRUE(lib.Copies().contains("Q_/AAAA.mp3"));
}

// A key past the 255-byte name limit is cut first, on a character boundary;
// only a file system that refuses its characters gets them cleaned.
TEST(BackupEngine, LongGroupKeysAreCutAndKeepTheirCharacters)
{
    std::string artist = "Q: A? *";
    for (int i = 0; i < 100; ++i)
        artist += "曲"; // 307 bytes in all
    const std::string kept = artist.substr(0, 7 + 82 * 3); // 253 bytes: the next character would pass 255
    Library lib({{"F00/AAAA.mp3", "One", artist, ""}, {"F01/BBBB.mp3", "Two", artist, ""}});
    EXPECT_EQ(lib.Run().copied, 2);
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{kept + "/", kept + "/AAAA.mp3", kept + "/BBBB.mp3"}));

    Library fat({{"F00/AAAA.mp3", "One", artist, ""}});
    VfatLikeFiles files;
    EXPECT_EQ(fat.Run(&files).copied, 1);
    EXPECT_EQ(fat.Copies(), (std::set<std::string>{"Q_ A_ _" + kept.substr(7) + "/", "Q_ A_ _" + kept.substr(7) + "/AAAA.mp3"}));
}

TEST(BackupEngine, FolderRulesAndSelection)
{
    Library lib({{"F00/AAAA.mp3", "One", "Artist A", ""},
                 {"F01/BBBB.mp3", "Two", "Artist B", ""},
                 {"F02/CCCC.mp3", "Three", "Artist B", ""}});
    lib.Song("F00/AAAA.mp3")->SetMark(MARK_SELECTED, 0);
    lib.Song("F02/CCCC.mp3")->SetMark(MARK_SELECTED, 0);
    lib.Request().destination += "/"; // a destination ending with the separator
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.copied, 1);
    // No folder for a group without a selected song.
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"Artist B/", "Artist B/BBBB.mp3"}));
}

TEST(BackupEngine, MissingDestinationFailsEverySong)
{
    for (const int sameFolder : {0, 1}) {
        Library lib({{"F00/AAAA.mp3", "One", "A", ""}, {"F01/BBBB.mp3", "Two", "B", ""}, {"F02/CCCC.mp3", "Three", "B", ""}});
        lib.Request().destination += "/missing";
        lib.Request().sameFolder = sameFolder;
        const BackupResult& r = lib.Run();
        EXPECT_EQ(r.failed, 3) << sameFolder;
        EXPECT_EQ(r.copied + r.present, 0);
        for (const std::string& reason : Reasons(r))
            EXPECT_NE(reason.find(std::strerror(ENOENT)), std::string::npos) << reason;
        const std::vector<CSongInfo*> failed = FailedSongs(r);
        std::set<CSongInfo*> failures(failed.begin(), failed.end());
        EXPECT_EQ(failures, (std::set<CSongInfo*>{lib.Song("F00/AAAA.mp3"), lib.Song("F01/BBBB.mp3"),
                                                  lib.Song("F02/CCCC.mp3")}));
    }
}

TEST(BackupEngine, FailedCopiesAreListedInOrder)
{
    Library lib({{"F00/AAAA.mp3", "One", "A", ""}, {"F01/BBBB.mp3", "Two", "B", ""}, {"F02/CCCC.mp3", "Three", "C", ""}});
    fs::remove(lib.Song("F00/AAAA.mp3")->GetFilePath());
    fs::remove(lib.Song("F02/CCCC.mp3")->GetFilePath());
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(FailedSongs(r), (std::vector<CSongInfo*>{lib.Song("F00/AAAA.mp3"), lib.Song("F02/CCCC.mp3")}));
    EXPECT_EQ(Reasons(r)[0], "コピー元を開けません (" + std::string(std::strerror(ENOENT)) + ")");
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"A/", "B/", "B/BBBB.mp3", "C/"}));
}

TEST(BackupEngine, AbortLetsTheCopyInHandFinish)
{
    Library lib({{"F00/AAAA.mp3", "One", "A", ""},
                 {"F01/BBBB.mp3", "Two", "A", ""},
                 {"F02/CCCC.mp3", "Three", "B", ""},
                 {"F03/DDDD.mp3", "Four", "C", ""}});
    std::atomic<int32_t> abort{0};
    VfatLikeFiles files;
    int copies = 0;
    files.onCopy = [&](const std::string&, const std::string&) {
        if (++copies == 2)
            abort = 1; // pressed while the second copy runs
        return FileOutcome::Ok;
    };
    const BackupResult& r = lib.RunWith(files, abort);
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(r.processed.load(), 2);
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"A/", "A/AAAA.mp3", "A/BBBB.mp3"}));
}

TEST(BackupEngine, ANameHoldingAnotherSongIsPassedOver)
{
    // Three songs of one title and one size, told apart only by their bytes.
    Library lib({{"F00/AAAA.mp3", "Same", "A", "1"}, {"F01/BBBB.mp3", "Same", "A", "2"}, {"F02/CCCC.mp3", "Same", "A", "3"}});
    lib.Request().sameFolder = 1;
    lib.Request().nameByTitle = 1;
    EXPECT_EQ(lib.Run().copied, 3);

    // One goes, a different one of the same name and size comes.
    lib.Remove("F01/BBBB.mp3");
    lib.Add({"F03/DDDD.mp3", "Same", "A", "4"});
    lib.Rescan();
    const BackupResult& second = lib.Run();
    EXPECT_EQ(second.copied, 1);
    EXPECT_EQ(second.present, 2);
    std::set<std::string> held;
    for (const std::string& name : lib.Copies())
        held.insert(ReadAll(lib.Destination() + "/" + name));
    for (const char* file : {"F00/AAAA.mp3", "F02/CCCC.mp3", "F03/DDDD.mp3"})
        EXPECT_TRUE(held.contains(ReadAll(lib.Source(file)))) << file << " is not in the destination";
    EXPECT_EQ(lib.Copies().size(), 4u); // the removed song's copy stays

    const BackupResult& third = lib.Run();
    EXPECT_EQ(third.present, 3);
    EXPECT_EQ(third.copied, 0);
}

TEST(BackupEngine, AGroupFolderNameHeldByALinkOrAFileFailsThatGroup)
{
    Library lib({{"F00/AAAA.mp3", "One", "Linked", ""}, {"F01/BBBB.mp3", "Two", "Plain", ""}, {"F02/CCCC.mp3", "Three", "Fine", ""}});
    fs::create_directory(lib.Outer() + "/outside");
    fs::create_directory_symlink(lib.Outer() + "/outside", lib.Destination() + "/Linked");
    std::ofstream(lib.Destination() + "/Plain") << "not a folder";
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.copied, 1);
    ASSERT_EQ(r.failed, 2);
    std::map<CSongInfo*, std::string> reasons;
    for (const BackupFailure& failure : r.failures)
        reasons[failure.song] = failure.reason;
    EXPECT_NE(reasons[lib.Song("F00/AAAA.mp3")].find("リンク"), std::string::npos) << reasons[lib.Song("F00/AAAA.mp3")];
    EXPECT_NE(reasons[lib.Song("F01/BBBB.mp3")].find("フォルダでない"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(lib.Outer() + "/outside"));
    EXPECT_TRUE(fs::exists(lib.Destination() + "/Fine/CCCC.mp3"));
}

// The real layer, with folder flushes seen and, for one folder, failing.
// Copies go to disk while the next one is written. A copy whose writing
// fails harms no other; a name taken, or refused, between the look and the
// naming sends the song through the copy again.
class PipelineFaults : public PosixFileLayer {
public:
    off_t failWritesOfSize = -1; // the source size whose copy cannot be written
    std::string takeName;        // taken by a stranger after its copy is written
    std::string refuseName;      // refused by the file system when named

protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed) override
    {
        struct stat st {};
        // Too large for the file system: this copy alone fails (a full
        // disk would end the run instead).
        if (::fstat(in, &st) == 0 && st.st_size == failWritesOfSize) {
            writeFailed = true;
            return -EFBIG;
        }
        return PosixFileLayer::CopySlice(in, out, offset, size, writeFailed);
    }

public:
    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         const FileIdentity& replaces, PendingCopy& pending) override
    {
        const FileResult written = PosixFileLayer::WriteCopy(source, folder, name, replaces, pending);
        if (written.Ok() && name == takeName) {
            takeName.clear();
            const int fd = ::openat(folder.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::write(fd, "stranger", 8), 8);
            ::close(fd);
        }
        return written;
    }
    FileResult CommitCopy(PendingCopy& pending) override
    {
        if (!pending.Empty() && pending.name == refuseName) {
            pending.Drop();
            return {FileOutcome::InvalidName, "refused"};
        }
        return PosixFileLayer::CommitCopy(pending);
    }
};

TEST(BackupEngine, PipelinedCopiesFailAloneAndLeaveNothingBehind)
{
    Library lib({{"F00/AAAA.mp3", "One", "A", ""},
                 {"F01/BBBB.mp3", "Two", "A", ""},
                 {"F02/CCCC.mp3", "Three fails", "A", ""},
                 {"F03/DDDD.mp3", "Race", "A", ""},
                 {"F04/EEEE.mp3", "Odd:name", "A", ""},
                 {"F05/FFFF.mp3", "Six", "A", ""}});
    lib.Request().nameByTitle = 1;
    PipelineFaults files;
    files.failWritesOfSize = static_cast<off_t>(fs::file_size(lib.Source("F02/CCCC.mp3")));
    files.takeName = "Race.mp3";
    files.refuseName = "Odd:name.mp3";
    const BackupResult& r = lib.Run(&files);
    EXPECT_EQ(r.copied, 5);
    EXPECT_EQ(r.failed, 1);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(FailedSongs(r)[0], lib.Song("F02/CCCC.mp3"));
    EXPECT_NE(Reasons(r)[0].find("コピー先に書き込めません"), std::string::npos) << Reasons(r)[0];
    // The stranger keeps its name; the refused title is cleaned; every copy
    // is whole, and no temporary file is left.
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"A/", "A/One.mp3", "A/Two.mp3", "A/Race.mp3", "A/Race (2).mp3",
                                                   "A/Odd_name.mp3", "A/Six.mp3"}));
    EXPECT_EQ(ReadAll(lib.Destination() + "/A/Race.mp3"), "stranger");
    for (const auto& [copy, source] : {std::pair{"One.mp3", "F00/AAAA.mp3"}, {"Two.mp3", "F01/BBBB.mp3"},
                                       {"Race (2).mp3", "F03/DDDD.mp3"}, {"Odd_name.mp3", "F04/EEEE.mp3"},
                                       {"Six.mp3", "F05/FFFF.mp3"}})
        EXPECT_EQ(ReadAll(lib.Destination() + "/A/" + copy), ReadAll(lib.Source(source))) << copy;
}

class FlushWatch : public PosixFileLayer {
public:
    std::vector<std::string> flushed;
    std::string failing;

    FileResult FlushFolder(const DestFolder& folder) override
    {
        flushed.push_back(folder.Path());
        if (folder.Path() == failing)
            return {FileOutcome::Other, "フォルダをディスクに書き込めません (Input/output error)"};
        return PosixFileLayer::FlushFolder(folder);
    }
};

TEST(BackupEngine, FoldersAreFlushedAfterTheirCopiesAndAFailedFlushFailsThem)
{
    Library lib({{"F00/AAAA.mp3", "One", "A", ""}, {"F01/BBBB.mp3", "Two", "A", ""}, {"F02/CCCC.mp3", "Three", "B", ""}});
    FlushWatch files;
    files.failing = lib.Destination() + "/A";
    const BackupResult& r = lib.Run(&files);
    // Each group folder after its last copy, then the destination, which
    // holds the new folder's name (not after a failed flush).
    EXPECT_EQ(files.flushed, (std::vector<std::string>{lib.Destination() + "/A", lib.Destination() + "/B",
                                                       lib.Destination()}));
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.copiedSize, fs::file_size(lib.Source("F02/CCCC.mp3")));
    EXPECT_EQ(Reasons(r)[0], "フォルダをディスクに書き込めません (Input/output error)");

    // Into one folder: flushed once, at the end. Nothing new: no flush.
    fs::remove_all(lib.Destination());
    fs::create_directory(lib.Destination());
    lib.Request().sameFolder = 1;
    files.flushed.clear();
    EXPECT_EQ(lib.Run(&files).copied, 3);
    EXPECT_EQ(files.flushed, std::vector<std::string>{lib.Destination()});
    files.flushed.clear();
    EXPECT_EQ(lib.Run(&files).present, 3);
    EXPECT_TRUE(files.flushed.empty());
}

// Copies shaped by a template: nested folders made once each, hostile tags
// kept inside the destination, clashes numbered, and a second run finding
// every copy present.
TEST(BackupEngine, TemplateShapesTheTree)
{
    const std::vector<SongFixture> songs = {
        {"F00/AAAA.mp3", "Lemon", "米津玄師", "STRAY SHEEP", "3/12"},
        {"F01/BBBB.mp3", "馬と鹿", "米津玄師", "STRAY SHEEP", "1"},
        {"F02/CCCC.mp3", "Flamingo", "米津玄師", "BOOTLEG", "2"},
        {"F03/DDDD.mp3", "Intro", "Band", "", "1"},
        {"F04/EEEE.mp3", "Intro", "Band", "", "1"},   // the same name as the one before
        {"F05/FFFF.m4a", "", "Band", "", ""},         // no title, no track
        {"F06/GGGG.mp3", "..", "../x", "a/b", "7"},   // hostile texts
        {"F07/HHHH.mp3", "../../y", "..", ".", ""},
    };
    Library lib(songs);
    ASSERT_EQ(lib.Request().pathTemplate.Parse("{artist}/{album}/{track:02} {title}"), "");
    const std::set<std::string> before = lib.Outside();
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.copied, 8);
    EXPECT_EQ(lib.Outside(), before);
    const std::set<std::string> tree = {
        "米津玄師/", "米津玄師/STRAY SHEEP/", "米津玄師/STRAY SHEEP/03 Lemon.mp3", "米津玄師/STRAY SHEEP/01 馬と鹿.mp3",
        "米津玄師/BOOTLEG/", "米津玄師/BOOTLEG/02 Flamingo.mp3",
        "Band/", "Band/その他/", "Band/その他/01 Intro.mp3", "Band/その他/01 Intro (2).mp3", "Band/その他/FFFF.m4a",
        "_._x/", "_._x/a_b/", "_._x/a_b/07 ...mp3",
        "__/", "__/_/", "__/_/_._.._y.mp3",
    };
    EXPECT_EQ(lib.Copies(), tree);
    for (const auto& [copy, source] : {std::pair{"Band/その他/01 Intro.mp3", "F03/DDDD.mp3"},
                                       {"Band/その他/01 Intro (2).mp3", "F04/EEEE.mp3"},
                                       {"米津玄師/STRAY SHEEP/03 Lemon.mp3", "F00/AAAA.mp3"}})
        EXPECT_EQ(ReadAll(lib.Destination() + "/" + copy), ReadAll(lib.Source(source))) << copy;

    const BackupResult& again = lib.Run();
    EXPECT_EQ(again.present, 8);
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(lib.Copies(), tree);

    // A file system that refuses some characters gets them cleaned, folder by folder.
    Library fat({{"F00/AAAA.mp3", "Why?", "AC:DC", "Q: A?", "1"}});
    ASSERT_EQ(fat.Request().pathTemplate.Parse("{artist}/{album}/{track} {title}"), "");
    VfatLikeFiles files;
    EXPECT_EQ(fat.Run(&files).copied, 1);
    EXPECT_EQ(fat.Copies(), (std::set<std::string>{"AC_DC/", "AC_DC/Q_ A_/", "AC_DC/Q_ A_/1 Why_.mp3"}));
}

// Each folder is flushed once its copies are made, then each folder around
// it that holds a new folder's name, out to the destination, so the copies
// last (and are recorded) as the run goes; a failed flush fails only the
// copies below it.
TEST(BackupEngine, TemplateFoldersAreFlushedInnermostFirst)
{
    Library lib({{"F00/AAAA.mp3", "One", "A", "X"},
                 {"F01/BBBB.mp3", "Two", "B", "Z"},
                 {"F02/CCCC.mp3", "Three", "A", "Y"},
                 {"F03/DDDD.mp3", "Four", "A", "X"}});
    ASSERT_EQ(lib.Request().pathTemplate.Parse("{artist}/{album}/{title}"), "");
    FlushWatch files;
    files.failing = lib.Destination() + "/A/Y";
    const BackupResult& r = lib.Run(&files);
    const std::string d = lib.Destination();
    EXPECT_EQ(files.flushed,
              (std::vector<std::string>{d + "/A/X", d + "/A", d, d + "/A/Y", d + "/B/Z", d + "/B", d}));
    EXPECT_EQ(r.copied, 3);
    ASSERT_EQ(r.failed, 1);
    EXPECT_EQ(FailedSongs(r)[0], lib.Song("F02/CCCC.mp3"));
}

// Damages every copy whose source is named in damaged after its flush, as
// a disk that stores bytes wrong would: same size, same time.
class DamagingDisk : public PosixFileLayer {
public:
    std::set<std::string> damaged; // source file names

    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         const FileIdentity& replaces, PendingCopy& pending) override
    {
        const FileResult written = PosixFileLayer::WriteCopy(source, folder, name, replaces, pending);
        if (written.Ok() && damaged.contains(fs::path(source).filename()))
            m_damagedFds.insert(pending.fd);
        return written;
    }

protected:
    int SyncCopy(int fd) override
    {
        const int error = PosixFileLayer::SyncCopy(fd);
        struct stat st {};
        char byte = 0;
        if (m_damagedFds.erase(fd) && ::fstat(fd, &st) == 0 && ::pread(fd, &byte, 1, 200) == 1) {
            byte = static_cast<char>(byte ^ 0x10);
            EXPECT_EQ(::pwrite(fd, &byte, 1, 200), 1);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            EXPECT_EQ(::futimens(fd, times), 0);
        }
        return error;
    }

private:
    std::set<int> m_damagedFds;
};

TEST(BackupEngine, VerifyCatchesACopyDamagedAfterItsFlush)
{
    Library lib({{"F00/AAAA.mp3", "One", "A", ""}, {"F01/BBBB.mp3", "Two", "A", ""}, {"F02/CCCC.mp3", "Three", "A", ""}});
    lib.Request().verify = 1;
    DamagingDisk files;
    files.damaged = {"BBBB.mp3"};
    const BackupResult& r = lib.Run(&files);
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(r.verified, 2);
    ASSERT_EQ(r.failed, 1);
    EXPECT_EQ(FailedSongs(r)[0], lib.Song("F01/BBBB.mp3"));
    EXPECT_EQ(Reasons(r)[0], "読み直したコピーがコピー元と違います : BBBB.mp3");
    // The damaged copy is gone, its temporary file too; the sound ones stay.
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"A/", "A/AAAA.mp3", "A/CCCC.mp3"}));

    // Without verify the same damage goes unseen: that is what verify is for.
    lib.Request().verify = 0;
    const BackupResult& unseen = lib.Run(&files);
    EXPECT_EQ(unseen.copied, 1);
    EXPECT_EQ(unseen.present, 2);
    EXPECT_NE(ReadAll(lib.Destination() + "/A/BBBB.mp3"), ReadAll(lib.Source("F01/BBBB.mp3")));

    // A later run with verify reads the copies found present: the damaged
    // one no longer holds the bytes the catalogue recorded while its source
    // does, so it is copied anew in place.
    files.damaged.clear();
    lib.Request().verify = 1;
    const BackupResult& checked = lib.Run(&files);
    EXPECT_EQ(checked.present, 2);
    EXPECT_EQ(checked.copied, 1);
    EXPECT_EQ(checked.repaired, 1);
    ASSERT_EQ(checked.repairs.size(), 1u);
    EXPECT_EQ(checked.repairs[0].copy, lib.Destination() + "/A/BBBB.mp3");
    EXPECT_EQ(checked.verified, 3);
    EXPECT_EQ(ReadAll(lib.Destination() + "/A/BBBB.mp3"), ReadAll(lib.Source("F01/BBBB.mp3")));
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"A/", "A/AAAA.mp3", "A/BBBB.mp3", "A/CCCC.mp3"}));
}

} // namespace

namespace {

std::string FoldCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The real layer, but the destination counts as a drive Windows uses.
class WindowsDrive : public PosixFileLayer {
public:
    FileResult OpenDestination(const std::string& path, DestFolder& folder) override
    {
        const FileResult opened = PosixFileLayer::OpenDestination(path, folder);
        if (opened.Ok())
            folder = DestFolder(::dup(folder.Fd()), path, false, true);
        return opened;
    }
};

// On a drive Windows uses, names follow its rules from the start; a song's
// copy made under its tags' raw name before that is still found present.
TEST(BackupEngine, WindowsDrivesGetWindowsNamesAndKeepEarlierCopies)
{
    Library lib({{"F00/AAAA.mp3", "Q: A?", "AC:DC", ""},
                 {"F01/BBBB.mp3", "trailing dot.", "Con", ""},
                 {"F02/CCCC.mp3", "Intro", "con", ""}});
    lib.Request().nameByTitle = 1;
    PosixFileLayer plain;
    EXPECT_EQ(lib.Run(&plain).copied, 3);
    const std::set<std::string> raw = lib.Copies();
    EXPECT_TRUE(raw.contains("AC:DC/Q: A?.mp3")) << ::testing::PrintToString(raw);

    WindowsDrive windows;
    const BackupResult& again = lib.Run(&windows);
    EXPECT_EQ(again.present, 3);
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(lib.Copies(), raw);

    fs::remove_all(lib.Destination());
    fs::create_directory(lib.Destination());
    EXPECT_EQ(lib.Run(&windows).copied, 3);
    // "Con" and "con" share one folder, spelt as the first of them.
    std::set<std::string> folded;
    for (const std::string& copy : lib.Copies())
        folded.insert(FoldCase(copy));
    EXPECT_EQ(lib.Copies().size(), 5u);
    EXPECT_EQ(folded, (std::set<std::string>{"ac_dc/", "ac_dc/q_ a_.mp3", "_con/", "_con/trailing dot_.mp3",
                                             "_con/intro.mp3"}));
    EXPECT_EQ(lib.Run(&windows).present, 3);
}

// A case-sensitive mount of a drive Windows uses (ntfs-3g's default, as the
// test folder is): a name standing there in other letter case, in any script,
// is that name, for folders and files alike.
TEST(BackupEngine, WindowsDrivesMeetNamesStandingThereInAnyLetterCase)
{
    Library lib({{"F00/AAAA.mp3", "Intro", "Echo", ""},
                 {"F01/BBBB.mp3", "intro", "echo", ""},
                 {"F02/CCCC.mp3", "Été", "écho", ""}});
    lib.Request().nameByTitle = 1;
    fs::create_directories(lib.Destination() + "/ECHO");
    fs::create_directories(lib.Destination() + "/ÉCHO");
    std::ofstream(lib.Destination() + "/ECHO/INTRO.mp3") << "another song";
    WindowsDrive windows;
    EXPECT_EQ(lib.Run(&windows).copied, 3);
    // The group "echo" comes first.
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"ECHO/", "ECHO/INTRO.mp3", "ECHO/intro (2).mp3",
                                                    "ECHO/Intro (3).mp3", "ÉCHO/", "ÉCHO/Été.mp3"}));
    EXPECT_EQ(ReadAll(lib.Destination() + "/ECHO/INTRO.mp3"), "another song");
    EXPECT_EQ(lib.Run(&windows).present, 3);
}

// Gives the copies in folder (below destination), and the folder itself,
// the names an earlier version made them under (earlier: today's file name
// to the earlier one), in the folder and in the catalogue.
void NameAsBefore(const std::string& destination, const std::string& folder, const std::string& earlierFolder,
                  const std::map<std::string, std::string>& earlier)
{
    CopyCatalogue catalogue;
    ASSERT_TRUE(catalogue.Open(destination, CopyCatalogue::Access::ReadWrite));
    std::vector<CopyRecord> records;
    for (const auto& [now, before] : earlier) {
        std::optional<CopyRecord> record = catalogue.Find(folder + "/" + now);
        ASSERT_TRUE(record) << now;
        record->copy = earlierFolder + "/" + before;
        records.push_back(*record);
        fs::rename(destination + "/" + folder + "/" + now, destination + "/" + folder + "/" + before);
    }
    catalogue.Keep(records);
    catalogue.Close();
    fs::rename(destination + "/" + folder, destination + "/" + earlierFolder);
}

// Control characters of tags never reach a name, on any file system; a copy
// an earlier version made under the tags' raw bytes still counts as present.
TEST(BackupEngine, ControlCharactersOfTagsBecomeUnderscoresAndEarlierCopiesStillCount)
{
    const std::string band = "Band\x1b[31m";
    Library lib({{"F00/AAAA.mp3", "Bell\x07Ring", band, ""}, {"F01/BBBB.mp3", "Line\nBreak\x7f", band, ""}});
    lib.Request().nameByTitle = 1;
    EXPECT_EQ(lib.Run().copied, 2);
    EXPECT_EQ(lib.Copies(), (std::set<std::string>{"Band_[31m/", "Band_[31m/Bell_Ring.mp3", "Band_[31m/Line_Break_.mp3"}));

    // Named as before, in the folder and in the catalogue.
    NameAsBefore(lib.Destination(), "Band_[31m", band,
                 {{"Bell_Ring.mp3", "Bell\x07Ring.mp3"}, {"Line_Break_.mp3", "Line\nBreak\x7f.mp3"}});
    const std::set<std::string> before = lib.Copies();
    const BackupResult& again = lib.Run();
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.present, 2);
    EXPECT_EQ(lib.Copies(), before);
}

// A group whose folder cannot be had fails only its songs not counted yet: a
// song found present under the names of an earlier version stays present.
TEST(BackupEngine, AGroupWithoutAFolderFailsOnlyTheSongsNotCountedYet)
{
    const std::string band = "Band\x1b[31m";
    Library lib({{"F00/AAAA.mp3", "Bell\x07Ring", band, ""}, {"F01/BBBB.mp3", "Two", band, ""}});
    lib.Request().nameByTitle = 1;
    EXPECT_EQ(lib.Run().copied, 2);
    NameAsBefore(lib.Destination(), "Band_[31m", band,
                 {{"Bell_Ring.mp3", "Bell\x07Ring.mp3"}, {"Two.mp3", "Two.mp3"}});
    // The group's first song keeps its copy under the earlier names; the
    // second has none, and today's folder of the group is a file.
    CSongInfo* second = lib.InListOrder()[1];
    fs::remove(lib.Destination() + "/" + band + "/" + (second->GetTitle() == "Two" ? "Two.mp3" : "Bell\x07Ring.mp3"));
    std::ofstream(lib.Destination() + "/Band_[31m") << "not a folder";
    const BackupResult& r = lib.Run();
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(FailedSongs(r), std::vector<CSongInfo*>{second});
}

// A drive that takes no name beyond ASCII, as FAT through FUSE: such a name
// is refused (EPERM's class) for a folder, and for a copy when it is written
// or, as the real driver does, when the written copy takes its name.
class AsciiOnlyDrive : public PosixFileLayer {
public:
    AsciiOnlyDrive(bool windows, bool refuseAtNaming) : m_windows(windows), m_refuseAtNaming(refuseAtNaming) {}

    FileResult OpenDestination(const std::string& path, DestFolder& folder) override
    {
        const FileResult opened = PosixFileLayer::OpenDestination(path, folder);
        if (opened.Ok() && m_windows)
            folder = DestFolder(::dup(folder.Fd()), path, false, true);
        return opened;
    }
    FileResult OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override
    {
        if (Refused(name))
            return {FileOutcome::InvalidName, "フォルダを作れません (Operation not permitted)"};
        return PosixFileLayer::OpenSubfolder(parent, name, folder);
    }
    FileResult WriteCopy(const std::string& source, const DestFolder& folder, const std::string& name,
                         const FileIdentity& replaces, PendingCopy& pending) override
    {
        if (!m_refuseAtNaming && Refused(name))
            return {FileOutcome::InvalidName, "コピー先に名前を付けられません (Operation not permitted)"};
        return PosixFileLayer::WriteCopy(source, folder, name, replaces, pending);
    }
    FileResult CommitCopy(PendingCopy& pending) override
    {
        if (!pending.Empty() && Refused(pending.name)) {
            pending.Drop();
            return {FileOutcome::InvalidName, "コピー先に名前を付けられません (Operation not permitted)"};
        }
        return PosixFileLayer::CommitCopy(pending);
    }

private:
    static bool Refused(const std::string& name)
    {
        return std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    bool m_windows;
    bool m_refuseAtNaming;
};

// The renamed songs of a result, by source file below src/, each with its
// copy's path below the destination.
std::map<std::string, std::string> RenamedCopies(const BackupResult& result, Library& lib)
{
    std::map<std::string, std::string> renamed;
    for (const BackupRenamed& song : result.renamed) {
        const std::string source = song.song->GetFilePath();
        renamed[source.substr(lib.Source("").size())] = song.copy.substr(lib.Destination().size() + 1);
    }
    return renamed;
}

// A name the drive refuses, and its cleaned form too, gives way to a name
// it takes: a copy the source's own file name, a folder the ASCII form of
// its key. Each song is copied and listed as renamed; a second run finds all
// present and copies nothing; on a Windows drive too, and whether the drive
// refuses the name as the copy is written or as it takes its name.
TEST(BackupEngine, NamesTheDriveRefusesFallBackToNamesItTakes)
{
    const std::string yonezu = AsciiName("米津玄師");
    const struct {
        const char* shape; // "artist", "title" (by artist, named by title) or a template
        std::set<std::string> copies;
        std::map<std::string, std::string> renamed;
    } cases[] = {
        {"artist",
         {"YOASOBI/", "YOASOBI/AAAA.mp3", yonezu + "/", yonezu + "/BBBB.mp3", "Band/", "Band/CCCC.mp3"},
         {{"F01/BBBB.mp3", yonezu + "/BBBB.mp3"}}},
        {"title",
         {"YOASOBI/", "YOASOBI/AAAA.mp3", yonezu + "/", yonezu + "/Lemon.mp3", "Band/", "Band/Intro.mp3"},
         {{"F00/AAAA.mp3", "YOASOBI/AAAA.mp3"}, {"F01/BBBB.mp3", yonezu + "/Lemon.mp3"}}},
        {"{artist}/{album}/{title}",
         {"YOASOBI/", "YOASOBI/THE BOOK/", "YOASOBI/THE BOOK/AAAA.mp3", yonezu + "/", yonezu + "/STRAY SHEEP/",
          yonezu + "/STRAY SHEEP/Lemon.mp3", "Band/", "Band/Live/", "Band/Live/Intro.mp3"},
         {{"F00/AAAA.mp3", "YOASOBI/THE BOOK/AAAA.mp3"}, {"F01/BBBB.mp3", yonezu + "/STRAY SHEEP/Lemon.mp3"}}},
    };
    for (const auto& c : cases)
        for (const bool windows : {false, true})
            for (const bool atNaming : {false, true}) {
                SCOPED_TRACE(std::string(c.shape) + (windows ? " windows" : "") + (atNaming ? " at naming" : ""));
                Library lib({{"F00/AAAA.mp3", "夜に駆ける", "YOASOBI", "THE BOOK"},
                             {"F01/BBBB.mp3", "Lemon", "米津玄師", "STRAY SHEEP"},
                             {"F02/CCCC.mp3", "Intro", "Band", "Live"}});
                if (std::string(c.shape) == "title") {
                    lib.Request().nameByTitle = 1;
                } else if (std::string(c.shape) != "artist") {
                    ASSERT_EQ(lib.Request().pathTemplate.Parse(c.shape), "");
                }
                AsciiOnlyDrive drive(windows, atNaming);
                const BackupResult& r = lib.Run(&drive);
                EXPECT_EQ(r.copied, 3);
                EXPECT_EQ(r.failed, 0) << ::testing::PrintToString(Reasons(r));
                EXPECT_EQ(lib.Copies(), c.copies);
                EXPECT_EQ(RenamedCopies(r, lib), c.renamed);
                for (const auto& [source, copy] : c.renamed)
                    EXPECT_EQ(ReadAll(lib.Destination() + "/" + copy), ReadAll(lib.Source(source))) << copy;

                const BackupResult& again = lib.Run(&drive);
                EXPECT_EQ(again.present, 3);
                EXPECT_EQ(again.copied, 0);
                EXPECT_TRUE(again.renamed.empty());
                EXPECT_EQ(lib.Copies(), c.copies);
            }
}

// The path the tags would have given goes with a renamed song.
TEST(BackupEngine, ARenamedSongKeepsThePathItsTagsGive)
{
    Library lib({{"F00/AAAA.mp3", "夜に駆ける", "米津玄師", ""}});
    lib.Request().nameByTitle = 1;
    AsciiOnlyDrive drive(false, true);
    const BackupResult& r = lib.Run(&drive);
    ASSERT_EQ(r.renamed.size(), 1u);
    EXPECT_EQ(r.renamed[0].song, lib.Song("F00/AAAA.mp3"));
    EXPECT_EQ(r.renamed[0].copy, lib.Destination() + "/" + AsciiName("米津玄師") + "/AAAA.mp3");
    EXPECT_EQ(r.renamed[0].wanted, lib.Destination() + "/米津玄師/夜に駆ける.mp3");
}

// Songs whose refused names and fallback names are alike never share a copy:
// the same source file name is numbered; folder names that differ stay apart
// however alike their ASCII forms are.
TEST(BackupEngine, SongsAlikeInTheirFallbackNamesEachGetTheirOwnCopy)
{
    Library lib({{"F00/AAAA.mp3", "夜", "東", "一"},
                 {"F01/AAAA.mp3", "夜", "東", "二"},
                 {"F02/AAAA.mp3", "夜", "西", "三"}});
    lib.Request().nameByTitle = 1;
    AsciiOnlyDrive drive(false, true);
    const BackupResult& r = lib.Run(&drive);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(r.renamed.size(), 3u);
    const std::string east = AsciiName("東");
    const std::string west = AsciiName("西");
    ASSERT_NE(east, west);
    const std::set<std::string> copies = {east + "/", east + "/AAAA.mp3", east + "/AAAA (2).mp3",
                                          west + "/", west + "/AAAA.mp3"};
    EXPECT_EQ(lib.Copies(), copies);
    std::set<std::string> bytes;
    for (const std::string& copy : copies)
        if (!copy.ends_with("/"))
            bytes.insert(ReadAll(lib.Destination() + "/" + copy));
    EXPECT_EQ(bytes, (std::set<std::string>{ReadAll(lib.Source("F00/AAAA.mp3")), ReadAll(lib.Source("F01/AAAA.mp3")),
                                            ReadAll(lib.Source("F02/AAAA.mp3"))}));

    const BackupResult& again = lib.Run(&drive);
    EXPECT_EQ(again.present, 3);
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(lib.Copies(), copies);
}

// The real layer with one fault of a disk that fills up, turns read-only or
// goes away: the nth copy's first write, or its flush, or the nth folder
// made fails with error; or, for contrast, the nth copy's source read does.
class FaultyDisk : public PosixFileLayer {
public:
    enum class Step { Write, Flush, Folder, SourceRead };
    Step step = Step::Write;
    int nth = 0;
    int error = 0;

    FileResult OpenSubfolder(const DestFolder& parent, const std::string& name, DestFolder& folder) override
    {
        if (step == Step::Folder && ++m_seen == nth)
            return {OutcomeOfWrite(error), PosixFileLook::Reason("フォルダを作れません", error)};
        return PosixFileLayer::OpenSubfolder(parent, name, folder);
    }

protected:
    ssize_t CopySlice(int in, int out, off_t offset, size_t size, bool& writeFailed) override
    {
        if (offset == 0 && (step == Step::Write || step == Step::SourceRead) && ++m_seen == nth) {
            writeFailed = step == Step::Write;
            return -error;
        }
        return PosixFileLayer::CopySlice(in, out, offset, size, writeFailed);
    }
    int SyncCopy(int fd) override
    {
        if (step == Step::Flush && ++m_seen == nth)
            return error;
        return PosixFileLayer::SyncCopy(fd);
    }

private:
    int m_seen = 0;
};

// A destination that takes no more ends the run at the first song that
// meets it: that song fails with its reason, the rest are not tried, the
// result says why once, and the copies made before keep their records.
// Faults of one song (a file too large for FAT, a source that cannot be
// read, a folder without rights) fail only what they touch.
TEST(BackupEngine, AFullOrLostDestinationEndsTheRunAtTheFirstSongItRefuses)
{
    const struct {
        const char* name;
        FaultyDisk::Step step;
        int nth;
        int error;
        const char* stop; // the result's word on it; nullptr: the run goes on
        int32_t copied, failed;
        const char* reason;
    } cases[] = {
        {"disk full in a write", FaultyDisk::Step::Write, 3, ENOSPC, kDestinationFull, 2, 1, "コピー先に書き込めません"},
        {"quota in a write", FaultyDisk::Step::Write, 3, EDQUOT, kDestinationFull, 2, 1, "コピー先に書き込めません"},
        {"read-only", FaultyDisk::Step::Write, 3, EROFS, kDestinationGone, 2, 1, "コピー先に書き込めません"},
        {"device gone in a write", FaultyDisk::Step::Write, 3, EIO, kDestinationGone, 2, 1, "コピー先に書き込めません"},
        // Found in the flush while the next song is written: that song is
        // not tried after all, and its written copy goes.
        {"disk full in a flush", FaultyDisk::Step::Flush, 3, ENOSPC, kDestinationFull, 2, 1, "コピー先に書き込めません"},
        {"FUSE driver gone", FaultyDisk::Step::Flush, 3, ENOTCONN, kDestinationGone, 2, 1, "コピー先に書き込めません"},
        {"no room for a folder", FaultyDisk::Step::Folder, 2, ENOSPC, kDestinationFull, 2, 1, "フォルダを作れません"},
        {"a file too large", FaultyDisk::Step::Write, 3, EFBIG, nullptr, 4, 1, "コピー先に書き込めません"},
        {"a source read error", FaultyDisk::Step::SourceRead, 3, EIO, nullptr, 4, 1, "コピー元を読み込めません"},
        {"a source device gone", FaultyDisk::Step::SourceRead, 3, ENODEV, nullptr, 4, 1, "コピー元を読み込めません"},
        {"a folder without rights", FaultyDisk::Step::Folder, 2, EACCES, nullptr, 3, 2, "フォルダを作れません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib({{"F00/AAAA.mp3", "One", "A", ""},
                     {"F01/BBBB.mp3", "Two", "A", ""},
                     {"F02/CCCC.mp3", "Three", "B", ""},
                     {"F03/DDDD.mp3", "Four", "B", ""},
                     {"F04/EEEE.mp3", "Five", "C", ""}});
        FaultyDisk files;
        files.step = c.step;
        files.nth = c.nth;
        files.error = c.error;
        std::atomic<int32_t> abort{0};
        const BackupResult& r = lib.RunWith(files, abort);
        EXPECT_EQ(r.copied, c.copied);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.stopReason, c.stop ? c.stop : "");
        // Stopped: the third song is the one that failed, and the two after it were not tried.
        EXPECT_EQ(r.processed.load(), c.stop ? 3 : 5);
        ASSERT_FALSE(r.failures.empty());
        EXPECT_EQ(FailedSongs(r)[0], lib.Song("F02/CCCC.mp3"));
        EXPECT_NE(Reasons(r)[0].find(c.reason), std::string::npos) << Reasons(r)[0];
        EXPECT_NE(Reasons(r)[0].find(std::strerror(c.error)), std::string::npos) << Reasons(r)[0];

        // Every copy made is whole and recorded; nothing half-written stays.
        std::set<std::string> made;
        for (const std::string& entry : lib.Copies()) {
            EXPECT_EQ(entry.find(".merrowby-"), std::string::npos) << entry;
            if (!entry.ends_with("/"))
                made.insert(entry);
        }
        EXPECT_EQ(made.size(), static_cast<size_t>(c.copied));
        if (c.stop) {
            EXPECT_EQ(made, (std::set<std::string>{"A/AAAA.mp3", "A/BBBB.mp3"}));
        }
        CopyCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(lib.Destination(), CopyCatalogue::Access::ReadOnly)) << catalogue.Problem();
        std::set<std::string> recorded;
        for (const CopyRecord& record : catalogue.All())
            recorded.insert(record.copy);
        EXPECT_EQ(recorded, made);
    }
}

// The path a preview tells is the one the run gives, for every naming:
// group folders by each category, one folder, titles, templates, and names
// from tags that must be cleaned first.
TEST(BackupEngine, FirstCopyPathIsThePathTheRunGives)
{
    const struct {
        const char* shape; // a template, or one of the plain namings
        SongCategory category;
        std::vector<std::string> paths; // of the three songs, in the order of their files
    } cases[] = {
        {"groups", SONG_CATEGORY_ARTIST, {"YOASOBI/AAAA.mp3", "AC_DC/BBBB.mp3", "その他/CCCC.m4a"}},
        {"groups", SONG_CATEGORY_ALBUM, {"THE BOOK/AAAA.mp3", "その他/BBBB.mp3", "Live/CCCC.m4a"}},
        {"same folder", SONG_CATEGORY_ARTIST, {"AAAA.mp3", "BBBB.mp3", "CCCC.m4a"}},
        {"title", SONG_CATEGORY_ARTIST, {"YOASOBI/夜に駆ける.mp3", "AC_DC/A_B.mp3", "その他/_hidden.m4a"}},
        {"{artist}/{track:02} {title}", SONG_CATEGORY_ARTIST,
         {"YOASOBI/03 夜に駆ける.mp3", "AC_DC/A_B.mp3", "その他/_hidden.m4a"}},
        {"{album}/{disc}-{track}", SONG_CATEGORY_ARTIST, {"THE BOOK/3.mp3", "その他/BBBB.mp3", "Live/CCCC.m4a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.category));
        Library lib({{"F00/AAAA.mp3", "夜に駆ける", "YOASOBI", "THE BOOK", "3"},
                     {"F01/BBBB.mp3", "A/B", "AC/DC", ""},
                     {"F02/CCCC.m4a", ".hidden", "", "Live"}},
                    c.category);
        const std::string shape = c.shape;
        if (shape == "same folder")
            lib.Request().sameFolder = 1;
        else if (shape == "title")
            lib.Request().nameByTitle = 1;
        else if (shape != "groups") {
            ASSERT_EQ(lib.Request().pathTemplate.Parse(shape), "");
        }
        const std::vector<const CSongInfo*> songs{lib.Song("F00/AAAA.mp3"), lib.Song("F01/BBBB.mp3"),
                                                  lib.Song("F02/CCCC.m4a")};
        std::vector<std::string> told;
        for (const CSongInfo* song : songs)
            told.push_back(FirstCopyPath(lib.Request(), *song, NameRules::Posix));
        EXPECT_EQ(told, c.paths);

        const BackupResult& r = lib.Run();
        ASSERT_EQ(r.copied, 3) << ::testing::PrintToString(Reasons(r));
        std::vector<std::string> given;
        for (const CSongInfo* song : songs)
            given.push_back(r.copyPaths.at(song));
        EXPECT_EQ(given, told);
    }
}

// The song a preview shows is the first selected one of the groups a
// backup walks.
TEST(BackupEngine, FirstSongToCopyIsTheFirstSelectedInWalkOrder)
{
    Library lib({{"F00/AAAA.mp3", "One", "Zed", ""}, {"F01/BBBB.mp3", "Two", "Abba", ""},
                 {"F02/CCCC.mp3", "Three", "Mid", ""}});
    EXPECT_EQ(FirstSongToCopy(lib.Groups()), lib.Song("F01/BBBB.mp3"));
    lib.Song("F01/BBBB.mp3")->SetMark(MARK_SELECTED, 0);
    EXPECT_EQ(FirstSongToCopy(lib.Groups()), lib.Song("F02/CCCC.mp3"));
    for (CSongInfo* song : lib.InListOrder())
        song->SetMark(MARK_SELECTED, 0);
    EXPECT_EQ(FirstSongToCopy(lib.Groups()), nullptr);
}

} // namespace
