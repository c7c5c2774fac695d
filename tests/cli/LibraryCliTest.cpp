// merrowby-cli on an iPod with its database: what scan --json adds, and a
// database that cannot be read said once.
#include "CliRun.h"
#include "IPodBuilder.h"
#include "TempDir.h"
#include "songs/SongFields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(LibraryCli, ScanJsonTellsWhatTheDatabaseHolds)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeSampleIPod(dir.Path()));
    const Result scan = RunCli("scan --json " + Quote(dir.Path() + "/iPod_Control/Music"), true);
    ASSERT_EQ(scan.status, 0) << scan.out;
    const std::string check = dir.Write("check.py", R"(
import json, sys
songs = json.load(sys.stdin)
by_name = {s["path"].rsplit("/", 1)[1]: s for s in songs}
d = by_name["DMFI.mp3"]
assert (d["title"], d["artist"], d["album"], d["albumArtist"]) == ("誰も知らない", "中島みゆき", "短篇集", "中島みゆき"), d
assert (d["rating"], d["playCount"], d["playlists"]) == (5, 12, ["お気に入り", "ドライブ"]), d
assert (d["lastPlayed"], d["dateAdded"]) == (sys.argv[1], sys.argv[2]), d
a = by_name["AAAA.mp3"]
assert (a["title"], a["artist"], a["rating"], a["playCount"], a["playlists"]) == ("タグの曲名", "宇多田ヒカル", 3, 7, ["お気に入り"]), a
z = by_name["zcvo.MP3"]
assert (z["title"], z["lastPlayed"], z["playlists"]) == ("大文字", "", ["ドライブ"]), z
print("ok")
)");
    const std::string json = dir.Write("scan.json", scan.out);
    const Result checked = RunShell("/usr/bin/python3 " + Quote(check) + " " + Quote(LocalTimeText(ipod::kPlayed)) + " " +
                                        Quote(LocalTimeText(ipod::kAdded)) + " < " + Quote(json),
                                    true);
    EXPECT_EQ(checked.out, "ok\n") << scan.out;
}

TEST(LibraryCli, UnreadableDatabaseIsSaidOnce)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeSampleIPod(dir.Path()));
    const std::string database = dir.Path() + "/iPod_Control/iTunes/iTunesDB";
    std::filesystem::resize_file(database, 0);
    const Result scan = RunCli("scan " + Quote(dir.Path()), true);
    EXPECT_EQ(scan.status, 0) << scan.out;
    EXPECT_NE(scan.out.find("DMFI"), std::string::npos) << scan.out;
    size_t said = 0;
    for (size_t at = scan.out.find("iPod のライブラリを読めません"); at != std::string::npos;
         at = scan.out.find("iPod のライブラリを読めません", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << scan.out;
}

} // namespace
