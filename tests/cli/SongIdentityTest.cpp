// A copy knows its song across re-syncs and edits: an iPod re-sync that
// gives a song's file name to another song, tags changed on the iPod, the
// user's own edits of copies (with or without their time put back), copies
// cut short or deleted, and a source going bad, with and without --overwrite
// and --verify. No content the user had may ever be lost, and what a run
// says must be what the disk holds.
#include "CliRun.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "backup/CopyCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The songs of a folder standing for the iPod, copied by their file names
// into one folder, as a re-sync finds them.
class Resync {
public:
    Resync() { fs::create_directories(m_dir.Path() + "/ipod"); }

    // frames tells the audio apart: the same count, the same audio.
    void Put(const std::string& file, const std::string& title, int frames)
    {
        m_dir.Write("ipod/" + file, mp3::Song(title, "Band", "Album", "Rock", frames));
    }
    std::string Source(const std::string& file) const { return m_dir.Path() + "/ipod/" + file; }
    std::string Dest() const { return m_dir.Path() + "/dst"; }
    std::string Copy(const std::string& name) const { return Dest() + "/" + name; }
    Result Backup(const std::string& options) const
    {
        return RunCli("backup --same-folder --json " + options + " " + Quote(m_dir.Path() + "/ipod") + " " +
                          Quote(m_dir.Path() + "/dst"),
                      true);
    }
    // Every copy but the catalogue, by name, with its bytes.
    std::map<std::string, std::string> Copies() const
    {
        std::map<std::string, std::string> copies;
        for (const auto& entry : fs::directory_iterator(m_dir.Path() + "/dst"))
            if (!entry.path().filename().string().starts_with(kCatalogueName))
                copies[entry.path().filename().string()] = ReadAll(entry.path().string());
        return copies;
    }

private:
    TempDir m_dir;
};

// Writes bytes into path, its modification time put back when keepTime, as
// a tagger offering "preserve file timestamp" does.
void Edit(const std::string& path, const std::string& bytes, bool keepTime)
{
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (keepTime) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
}

std::string Counts(const Result& run)
{
    const size_t begin = run.out.find("{\"copied\"");
    const size_t end = std::min(run.out.find(", \"verified\""), run.out.find(", \"repaired\""));
    return begin == std::string::npos || end == std::string::npos ? run.out : run.out.substr(begin, end - begin);
}

std::string List(const std::string& key, const std::vector<std::string>& paths)
{
    std::string text = "\"" + key + "\": [";
    for (size_t i = 0; i < paths.size(); ++i)
        text += (i ? ", \"" : "\"") + paths[i] + "\"";
    return text + "]";
}

TEST(SongIdentity, TheResyncStoryLosesNoContent)
{
    Resync r;
    r.Put("F03/SUFJ.mp3", "A", 4);
    r.Put("F00/KEEP.mp3", "K", 5);
    ASSERT_EQ(Counts(r.Backup("")), "{\"copied\": 2, \"present\": 0, \"failed\": 0");
    const std::string a = ReadAll(r.Source("F03/SUFJ.mp3"));
    const std::string k = ReadAll(r.Source("F00/KEEP.mp3"));

    // A re-sync takes A off the iPod and gives its file name to B.
    fs::remove(r.Source("F03/SUFJ.mp3"));
    r.Put("F03/SUFJ.mp3", "B", 6);
    const std::string b = ReadAll(r.Source("F03/SUFJ.mp3"));
    // The plan shows the same decisions: B beside A, K's own copy replaced.
    const Result plan = r.Backup("--overwrite --dry-run");
    EXPECT_NE(plan.out.find("\"destination\": \"" + r.Copy("SUFJ (2).mp3") + "\"}"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("\"destination\": \"" + r.Copy("KEEP.mp3") + "\", \"replaces\": true}"), std::string::npos)
        << plan.out;
    const struct {
        const char* options;
        const char* counts;
    } runs[] = {
        {"--overwrite", "{\"copied\": 2, \"present\": 0, \"failed\": 0"}, // B beside A; K renewed
        {"", "{\"copied\": 0, \"present\": 2, \"failed\": 0"},
        {"--overwrite --verify", "{\"copied\": 2, \"present\": 0, \"failed\": 0"},
    };
    for (const auto& [options, counts] : runs) {
        const Result run = r.Backup(options);
        EXPECT_EQ(Counts(run), counts) << options << run.out;
        EXPECT_NE(run.out.find(List("changedCopies", {})), std::string::npos) << options << run.out;
        EXPECT_EQ(r.Copies(), (std::map<std::string, std::string>{{"SUFJ.mp3", a}, {"SUFJ (2).mp3", b}, {"KEEP.mp3", k}}))
            << options;
    }

    // B's tags change on the iPod, its audio stays: its copy is present but
    // outdated; overwriting renews it in place.
    r.Put("F03/SUFJ.mp3", "B, retagged", 6);
    const std::string b2 = ReadAll(r.Source("F03/SUFJ.mp3"));
    Result run = r.Backup("");
    EXPECT_EQ(Counts(run), "{\"copied\": 0, \"present\": 2, \"failed\": 0") << run.out;
    EXPECT_NE(run.out.find(List("outdatedCopies", {r.Copy("SUFJ (2).mp3")})), std::string::npos) << run.out;
    EXPECT_EQ(r.Copies().at("SUFJ (2).mp3"), b);
    run = r.Backup("--overwrite");
    EXPECT_EQ(Counts(run), "{\"copied\": 2, \"present\": 0, \"failed\": 0") << run.out;
    EXPECT_EQ(r.Copies(), (std::map<std::string, std::string>{{"SUFJ.mp3", a}, {"SUFJ (2).mp3", b2}, {"KEEP.mp3", k}}));

    // The user re-tags K's copy and puts its time back: no damage, an edit.
    const std::string mine = mp3::Song("K, my tags", "Band", "Album", "Rock", 5);
    Edit(r.Copy("KEEP.mp3"), mine, true);
    for (const char* options : {"", "--verify"}) {
        run = r.Backup(options);
        EXPECT_EQ(Counts(run), *options ? "{\"copied\": 0, \"present\": 2, \"failed\": 0"
                                        : "{\"copied\": 1, \"present\": 1, \"failed\": 0")
            << run.out;
        EXPECT_NE(run.out.find("\"repaired\": 0"), std::string::npos) << run.out;
        // Said when the song is copied beside it; then K's copy is the new one.
        EXPECT_NE(run.out.find(List("changedCopies", *options ? std::vector<std::string>{}
                                                               : std::vector<std::string>{r.Copy("KEEP.mp3")})),
                  std::string::npos)
            << run.out;
    }
    EXPECT_EQ(r.Copies().at("KEEP.mp3"), mine);
    EXPECT_EQ(r.Copies().at("KEEP (2).mp3"), k);

    // A same-size edit whose time is put back cut to the second, as some
    // taggers do: still an edit, never taken for the copy as made.
    {
        const std::string path = r.Copy("SUFJ.mp3");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        std::string same = a;
        same[20] ^= 0x01; // a tag byte
        Edit(path, same, false);
        const timespec cut[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), cut, 0), 0);
        run = r.Backup("--overwrite");
        EXPECT_EQ(ReadAll(path), same);
        Edit(path, a, false); // put back for the rest of the story
    }

    // The user edits B's copy with a new time: overwriting passes it over.
    const std::string edited = mp3::Song("B, edited", "Band", "Album", "Rock", 6);
    Edit(r.Copy("SUFJ (2).mp3"), edited, false);
    run = r.Backup("--overwrite");
    EXPECT_NE(run.out.find(List("changedCopies", {r.Copy("SUFJ (2).mp3"), r.Copy("KEEP.mp3")})),
              std::string::npos)
        << run.out;
    // Each beside the copy its song got instead.
    EXPECT_NE(run.out.find("\"changedCopiesKept\": [{\"path\": \"" + r.Copy("SUFJ (2).mp3") + "\", \"newCopy\": \"" +
                           r.Copy("SUFJ (3).mp3") + "\"}, {\"path\": \"" + r.Copy("KEEP.mp3") +
                           "\", \"newCopy\": \"" + r.Copy("KEEP (2).mp3") + "\"}]"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(r.Copies(), (std::map<std::string, std::string>{{"SUFJ.mp3", a},
                                                              {"SUFJ (2).mp3", edited},
                                                              {"SUFJ (3).mp3", b2},
                                                              {"KEEP.mp3", mine},
                                                              {"KEEP (2).mp3", k}}));

    // A copy cut short is repaired where it stands; a deleted one made again.
    Edit(r.Copy("KEEP (2).mp3"), k.substr(0, 100), true);
    fs::remove(r.Copy("SUFJ (3).mp3"));
    run = r.Backup("");
    EXPECT_EQ(Counts(run), "{\"copied\": 2, \"present\": 0, \"failed\": 0") << run.out;
    EXPECT_NE(run.out.find("\"repaired\": 1"), std::string::npos) << run.out;
    EXPECT_EQ(r.Copies(), (std::map<std::string, std::string>{{"SUFJ.mp3", a},
                                                              {"SUFJ (2).mp3", edited},
                                                              {"SUFJ (3).mp3", b2},
                                                              {"KEEP.mp3", mine},
                                                              {"KEEP (2).mp3", k}}));

    // K's source goes bad, size and time kept: with --verify it fails, and
    // overwriting never puts it over the good copy.
    std::string bad = k;
    bad[bad.size() - 10] ^= 0x40;
    Edit(r.Source("F00/KEEP.mp3"), bad, true);
    run = r.Backup("--overwrite --verify");
    EXPECT_NE(run.out.find("\"failed\": 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("コピー元がコピーした時と違います"), std::string::npos) << run.out;
    EXPECT_EQ(r.Copies().at("KEEP (2).mp3"), k);
    EXPECT_EQ(r.Copies().size(), 5u);
    // The user's edits are said, no copy is damaged.
    const Result verify = RunCli("verify " + Quote(r.Dest()));
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("コピー後に変更されたコピー : 3"), std::string::npos) << verify.out;
}

} // namespace
