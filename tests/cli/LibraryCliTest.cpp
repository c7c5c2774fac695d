// merrowby-cli on an iPod with its database: what scan --json adds, and a
// database that cannot be read said once.
#include "CliRun.h"
#include "DatabaseBuilder.h"
#include "IPodBuilder.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "cli/SongTable.h"
#include "songs/CSongList.h"
#include "songs/SongFields.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A song in many playlists of long names: scan --json writes its list a
// piece at a time from the shared names, never gathered whole, and the
// pieces make the whole output.
TEST(LibraryCli, ScanJsonOfManyLongNamesIsWrittenInPieces)
{
    TempDir dir;
    dir.Write("iPod_Control/Music/F00/A.mp3", mp3::Frames(8));
    // All 500 records are joined into the bytes of one Run, with records giving their number, so
    // this count must match the loop below.
    itdb::Run playlists{.bytes = {}, .count = 1, .records = 500};
    // Each name is 1000 letters and the loop index, so no two are alike, and each list holds the
    // one song by its id, 7.
    for (int p = 0; p < 500; ++p)
        playlists.bytes += itdb::Playlist(std::string(1000, 'n') + std::to_string(p), {7});
    dir.Write("iPod_Control/iTunes/iTunesCDB",
              itdb::Database({{itdb::Song(7, "iPod_Control/Music/F00/A.mp3")}}, {playlists}, true));
    CSongList list;
    list.Search(dir.Path(), nullptr);
    ASSERT_EQ(list.GetCount(), 1);
    ASSERT_EQ(list.GetFirst()->GetPlaylists().size(), 500u);
    // The vector holds a bare pointer and frees nothing.
    const std::vector<CSongInfo*> songs{list.GetFirst()};
    std::string written;
    size_t pieces = 0;
    size_t largest = 0;
    // A string_view owns no bytes, so each piece is copied into written before the callback
    // returns.
    WriteSongJson(songs, [&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        written += piece;
    });
    EXPECT_EQ(written, FormatSongJson(songs));
    // The last list is number 499. Finding its name followed by the closing quote and bracket
    // shows that the long array was ended properly after its last piece.
    EXPECT_NE(written.find(std::string(1000, 'n') + "499\"]"), std::string::npos);
    // The names alone come to 501,390 bytes (10 of 1001, 90 of 1002 and 400 of 1003), more than
    // seven full pieces of 65,536 bytes, which make 458,752.
    EXPECT_GE(pieces, 7u);
    // The bound is 67,536 bytes: a piece may pass 64 KiB by more than one whole name of at most
    // 1003 bytes, yet stays far below the size of the output.
    EXPECT_LT(largest, 64 * 1024 + 2000);
}

// Python's own JSON parser reads the output, so bad escaping or a stray comma fails the test as
// surely as a wrong value does.
TEST(LibraryCli, ScanJsonTellsWhatTheDatabaseHolds)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeSampleIPod(dir.Path()));
    const Result scan = RunCli("scan --json " + Quote(dir.Path() + "/iPod_Control/Music"), true);
    ASSERT_EQ(scan.status, 0) << scan.out;
    // The script looks songs up by file name, since the folder above differs from run to run. The
    // two times come in as arguments because they are made as local time text when the test runs.
    // Each assert ends with the song itself, which Python prints when the values differ.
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
    // The output goes through a file and standard input, so none of its quotes or Japanese text
    // has to pass through the shell's command line.
    const std::string json = dir.Write("scan.json", scan.out);
    const Result checked = RunShell("/usr/bin/python3 " + Quote(check) + " " + Quote(LocalTimeText(ipod::kPlayed)) + " " +
                                        Quote(LocalTimeText(ipod::kAdded)) + " < " + Quote(json),
                                    true);
    // The script prints ok after its last assert; a failed one ends it earlier with a traceback,
    // and the comparison fails.
    EXPECT_EQ(checked.out, "ok\n") << scan.out;
}

// The songs must still be listed and the status stay 0 when the database is of no use: the scan
// goes on with the files in the folder and gives one message about the database.
TEST(LibraryCli, UnreadableDatabaseIsSaidOnce)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeSampleIPod(dir.Path()));
    const std::string database = dir.Path() + "/iPod_Control/iTunes/iTunesDB";
    // The good bytes are read before any damage, so each case below starts from them and not from
    // the case before.
    const std::string whole = ReadAll(database);
    // Cut short, and a playlist record that lies about its size (the last
    // one: the playlists list proper comes after the podcasts' copy of it).
    std::string lying = whole;
    const size_t playlist = whole.rfind("mhyp");
    ASSERT_NE(playlist, std::string::npos);
    // The size stands 8 bytes into the record, low byte first, so these four bytes read as
    // 4,294,967,280, far past the end of the file. Replacing four bytes by four leaves everything
    // after them in place.
    lying.replace(playlist + 8, 4, "\xF0\xFF\xFF\xFF");
    // The three cases are an empty file, one that stops after 300 bytes, and one of full length
    // whose last playlist gives a false size.
    for (const std::string& bytes : {std::string(), whole.substr(0, 300), lying}) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the CLI opens it.
        std::ofstream(database, std::ios::binary | std::ios::trunc) << bytes;
        const Result scan = RunCli("scan " + Quote(dir.Path()), true);
        EXPECT_EQ(scan.status, 0) << scan.out;
        EXPECT_NE(scan.out.find("DMFI"), std::string::npos) << scan.out;
        size_t said = 0;
        // Counts the message wherever it stands. The search goes on from at + 1, since starting
        // again at the same place would find the same match for ever.
        for (size_t at = scan.out.find("iPod のライブラリを読めません"); at != std::string::npos;
             at = scan.out.find("iPod のライブラリを読めません", at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << scan.out;
    }
}

} // namespace

namespace {

// The favourites list names three songs, one of which, GONE.mp3, has no file. Both forms of output
// must keep the order of the lists and of the songs in them, and account for the lost one.
TEST(LibraryCli, PlaylistsInTheDatabasesOrder)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeSampleIPod(dir.Path()));
    const std::string music = dir.Path() + "/iPod_Control/Music";
    // The iPod's root and its music folder give the same lists.
    for (const std::string& root : {dir.Path(), music}) {
        const Result json = RunCli("playlists --json " + Quote(root));
        EXPECT_EQ(json.status, 0);
        // In JSON the lost song is a number under missing and its path is not among the songs. The
        // path of zcvo.MP3 is put together from root, but comes to the same place under the music
        // folder for both roots.
        EXPECT_EQ(json.out, "[\n  {\"name\": \"お気に入り\", \"songs\": [\"" + music + "/F01/DMFI.mp3\", \"" + music +
                                "/F00/AAAA.mp3\"], \"missing\": 1},\n  {\"name\": \"ドライブ\", \"songs\": [\"" + root +
                                (root == music ? "" : "/iPod_Control/Music") + "/F02/zcvo.MP3\", \"" + music +
                                "/F01/DMFI.mp3\"], \"missing\": 0}\n]\n");
    }
    const Result plain = RunCli("playlists " + Quote(music));
    EXPECT_EQ(plain.status, 0);
    // The plain form does show the lost song's path, marked as not found and in its place in the
    // list. The heading counts it apart from the 2 songs found, and the second list, with nothing
    // lost, has no such part.
    EXPECT_EQ(plain.out, "お気に入り (2 曲、見つからない曲 1)\n  " + music + "/F01/DMFI.mp3\n  " + music +
                             "/F00/AAAA.mp3\n  (見つかりません) " + dir.Path() +
                             "/iPod_Control/Music/F03/GONE.mp3\nドライブ (2 曲)\n  " + music + "/F02/zcvo.MP3\n  " +
                             music + "/F01/DMFI.mp3\n");
}

// Status 1 is for a folder that is not an iPod, and status 2 for arguments the command does not
// take.
TEST(LibraryCli, PlaylistsNeedAnIPod)
{
    TempDir dir;
    dir.Write("Music/a.mp3", "");
    const Result notIPod = RunCli("playlists " + Quote(dir.Path() + "/Music"), true);
    // The folder given with --only further down is no iPod either, yet ends with 2, so the
    // arguments are judged before the folder is looked at.
    EXPECT_EQ(notIPod.status, 1);
    EXPECT_NE(notIPod.out.find("iPod のフォルダではありません"), std::string::npos) << notIPod.out;
    // --only picks songs, and playlists lists no songs of its own.
    EXPECT_EQ(RunCli("playlists --only title=x " + Quote(dir.Path())).status, 2);
    const Result help = RunCli("playlists --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("playlists [--json] (--device | ROOT)"), std::string::npos);
}

} // namespace

namespace {

std::string PlaylistFile(const std::string& dest, const std::string& name)
{
    return ReadAll(dest + "/" + name);
}

// One destination is carried through five states: first backup, repeat, files changed by the user,
// records lost from the catalogue, and a repeat after that. Each step relies on the files the last
// one left, so the order matters.
TEST(LibraryCli, BackupWritesPlaylistsOfTheCopies)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeSampleIPod(dir.Path()));
    const TempDir out; // off the iPod
    const std::string dest = out.Path() + "/backup";
    // With --same-folder the songs lie right beside the playlist files, which is why the expected
    // lists below name bare files with no folder.
    const std::string run = "backup --same-folder --playlists " + Quote(dir.Path() + "/iPod_Control/Music") + " " +
        Quote(dest);
    // GONE.mp3 is in this list on the iPod but has no copy, so it gets no entry here and is the 1
    // in playlistSongsLeftOut.
    const std::string favourites = "#EXTM3U\n"
                                   "#EXTINF:-1,中島みゆき - 誰も知らない\nDMFI.mp3\n"
                                   "#EXTINF:-1,宇多田ヒカル - タグの曲名\nAAAA.mp3\n";
    // This song has no artist, so its line holds the title alone, without the dash that joins
    // artist and title in the next entry.
    const std::string drive = "#EXTM3U\n"
                              "#EXTINF:-1,大文字\nzcvo.MP3\n"
                              "#EXTINF:-1,中島みゆき - 誰も知らない\nDMFI.mp3\n";

    const Result first = RunCli(run + " --json");
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("\"playlists\": [\"" + dest + "/お気に入り.m3u8\", \"" + dest + "/ドライブ.m3u8\"]"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("\"playlistSongsLeftOut\": 1"), std::string::npos) << first.out;
    EXPECT_EQ(PlaylistFile(dest, "お気に入り.m3u8"), favourites);
    EXPECT_EQ(PlaylistFile(dest, "ドライブ.m3u8"), drive);

    // Again, the songs present: this program's own files are replaced.
    const Result again = RunCli(run);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("書き出したプレイリスト数 : 2 (入れなかった曲 1)"), std::string::npos) << again.out;
    // The whole folder is compared, so a second run that wrote a numbered file beside the first
    // would show up as an extra name.
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{".merrowby-catalog.db", "AAAA.mp3", "DMFI.mp3", "zcvo.MP3",
                                                       "お気に入り.m3u8", "ドライブ.m3u8"}));
    EXPECT_EQ(PlaylistFile(dest, "お気に入り.m3u8"), favourites);

    // A file of the user's under the name, and one of ours the user changed,
    // are kept; the new files take the next names.
    {
        // Appending keeps the program's own lines and adds one, so the file no longer has the
        // bytes that were written by the run. The other list is removed and made anew with nothing
        // of the program's in it.
        std::ofstream(dest + "/お気に入り.m3u8", std::ios::app) << "#mine\n";
        std::filesystem::remove(dest + "/ドライブ.m3u8");
        std::ofstream(dest + "/ドライブ.m3u8") << "mine\n";
    }
    const Result kept = RunCli(run);
    EXPECT_EQ(kept.status, 0) << kept.out;
    EXPECT_EQ(PlaylistFile(dest, "お気に入り.m3u8"), favourites + "#mine\n");
    EXPECT_EQ(PlaylistFile(dest, "お気に入り (2).m3u8"), favourites);
    EXPECT_EQ(PlaylistFile(dest, "ドライブ.m3u8"), "mine\n");
    EXPECT_EQ(PlaylistFile(dest, "ドライブ (2).m3u8"), drive);
    // verify holds the playlist files recorded to their checksums too.
    EXPECT_EQ(RunCli("verify " + Quote(dest)).status, 0);

    // A run killed after writing a file and before recording it: the file
    // holding the very bytes is taken as ours, never numbered past.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dest + "/.merrowby-catalog.db").c_str(), &db), SQLITE_OK);
    // SQLite does not treat text and a blob as equal, so the names are cast to match paths stored
    // as blobs. Without the casts the statement would delete nothing and still return SQLITE_OK.
    // The files themselves stay on the disk.
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM copies WHERE path IN (CAST('お気に入り (2).m3u8' AS BLOB),"
                               " CAST('ドライブ (2).m3u8' AS BLOB))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the CLI runs, so this connection cannot stand in the way of its writes to the
    // same database.
    sqlite3_close(db);
    // The first run has to take the unrecorded files as its own; the second shows that they were
    // then recorded and stay put.
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(RunCli(run).status, 0);
    // Eight names are the catalogue, three songs and four playlist files. A file numbered (3)
    // would make it nine.
    EXPECT_EQ(NamesIn(dest).size(), 8u);
    EXPECT_EQ(RunCli("verify " + Quote(dest)).status, 0);
}

TEST(LibraryCli, PlaylistsHoldOnlyWhatTheRunBackedUp)
{
    TempDir dir;
    const std::vector<ipod::Track> tracks = {
        {"iPod_Control/Music/F00/AAAA.mp3", "夜の歌", "歌手", "", "", "", 0, 0, 0, 0},
        {"iPod_Control/Music/F00/BBBB.mp3", "朝の歌", "歌手", "", "", "", 0, 0, 0, 0},
    };
    // The numbers are places in tracks: the first list holds both songs, the second just the
    // morning song. The first name has a slash and an escape character in it, neither of which may
    // reach the file name.
    ASSERT_TRUE(ipod::MakeDatabase(dir.Path(), tracks, {{"雨/夜\x1bの歌", {0, 1}}, {"朝だけ", {1}}}));
    dir.Write("iPod_Control/Music/F00/AAAA.mp3", mp3::Frames(8));
    dir.Write("iPod_Control/Music/F00/BBBB.mp3", mp3::Frames(8));
    const TempDir out; // off the iPod
    const std::string dest = out.Path() + "/backup";
    // The pattern takes 夜の歌 and passes over 朝の歌. Without --same-folder the copy goes into a folder
    // named after the artist, so the playlist must say 歌手/AAAA.mp3, relative to itself.
    const Result run = RunCli("backup --playlists --only title=夜* " + Quote(dir.Path()) + " " + Quote(dest));
    EXPECT_EQ(run.status, 0) << run.out;
    // Named as copies are, control characters '_'; a playlist with no song
    // of the run is not written.
    EXPECT_EQ(PlaylistFile(dest, "雨_夜_の歌.m3u8"), "#EXTM3U\n#EXTINF:-1,歌手 - 夜の歌\n歌手/AAAA.mp3\n");
    EXPECT_FALSE(std::filesystem::exists(dest + "/朝だけ.m3u8"));
    // BBBB.mp3 is counted once for each list it is missing from, including the list that was not
    // written: 1 and 1 make 2.
    EXPECT_NE(run.out.find("書き出したプレイリスト数 : 1 (入れなかった曲 2)"), std::string::npos) << run.out;
}

// Two iPods backed up into one destination: each playlist keeps its own file
// however it is named, and a song on both keeps both sources.
TEST(LibraryCli, TwoIPodsShareADestinationWithoutReplacingEachOther)
{
    TempDir dir;
    // The destination lies beside the two iPod folders, not inside either, as a destination on the
    // iPod would be refused.
    const std::string dest = dir.Path() + "/backup";
    const auto backup = [&](const std::string& ipod) {
        return RunCli("backup --same-folder --playlists --json " + Quote(dir.Path() + "/" + ipod) + " " + Quote(dest));
    };
    // The loop variable has the name of the ipod namespace. That is allowed, because a name before
    // :: is looked up among namespaces and types, so ipod::Track still finds the namespace.
    for (const char* ipod : {"one", "two"}) {
        const std::string root = dir.Path() + "/" + ipod;
        const std::string own = std::string("iPod_Control/Music/F00/") + (ipod[0] == 'o' ? "ONE1.mp3" : "TWO2.mp3");
        const std::vector<ipod::Track> tracks = {
            {"iPod_Control/Music/F01/BOTH.mp3", "両方の歌", "歌手", "", "", "", 0, 0, 0, 0},
            {own, ipod, "歌手", "", "", "", 0, 0, 0, 0},
        };
        ASSERT_TRUE(ipod::MakeDatabase(root, tracks, {{"Mix", {0, 1}}}));
        // The serial numbers differ, SERIALone and SERIALtwo, while the playlist name Mix and the
        // song BOTH.mp3 are the same on both.
        dir.Write(std::string(ipod) + "/iPod_Control/Device/SysInfo", std::string("pszSerialNumber: SERIAL") + ipod + "\n");
        dir.Write(std::string(ipod) + "/iPod_Control/Music/F01/BOTH.mp3", mp3::Song("両方の歌", "歌手", "", "", 6));
        // The frame counts 4 and 5 give the two songs different audio, so neither can pass for a
        // copy of the other.
        dir.Write(std::string(ipod) + "/" + own, mp3::Song(ipod, "歌手", "", "", ipod[0] == 'o' ? 4 : 5));
    }
    const Result one = backup("one");
    EXPECT_NE(one.out.find("\"playlists\": [\"" + dest + "/Mix.m3u8\"]"), std::string::npos) << one.out;
    const Result two = backup("two");
    // TWO2.mp3 is copied, while BOTH.mp3 is already there from the first iPod and counts as
    // present.
    EXPECT_NE(two.out.find("\"copied\": 1, \"present\": 1"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("\"playlists\": [\"" + dest + "/Mix (2).m3u8\"]"), std::string::npos) << two.out;
    // Again: each iPod's file is its own, replaced in place.
    EXPECT_NE(backup("one").out.find("\"playlists\": [\"" + dest + "/Mix.m3u8\"]"), std::string::npos);
    EXPECT_NE(backup("two").out.find("\"playlists\": [\"" + dest + "/Mix (2).m3u8\"]"), std::string::npos);
    EXPECT_EQ(ReadAll(dest + "/Mix.m3u8").find("TWO2.mp3"), std::string::npos);
    EXPECT_NE(ReadAll(dest + "/Mix (2).m3u8").find("TWO2.mp3"), std::string::npos);
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{".merrowby-catalog.db", "BOTH.mp3", "Mix (2).m3u8", "Mix.m3u8",
                                                       "ONE1.mp3", "TWO2.mp3"}));

    // The first iPod's playlist renamed (its id kept): its new file replaces
    // its own earlier one, never the other iPod's.
    {
        const std::string database = dir.Path() + "/one/iPod_Control/iTunes/iTunesDB";
        std::string bytes = ReadAll(database);
        // The name is held as UTF-16, low byte first. The length 6 has to be given, as a string
        // made from the bare literal would end at its first zero byte.
        const std::string from("M\0i\0x\0", 6);
        size_t renamed = 0;
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++renamed)
            bytes[at + 2] = 'u';
        // Without this check, a database that keeps its names in another form would be written
        // back unchanged, and the failure would show up later as a missing Mux.m3u8.
        ASSERT_GT(renamed, 0u);
        std::ofstream(database, std::ios::binary | std::ios::trunc) << bytes;
    }
    EXPECT_NE(backup("one").out.find("\"playlists\": [\"" + dest + "/Mux.m3u8\"]"), std::string::npos);
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{".merrowby-catalog.db", "BOTH.mp3", "Mix (2).m3u8", "Mux.m3u8",
                                                       "ONE1.mp3", "TWO2.mp3"}));
    EXPECT_EQ(RunCli("verify " + Quote(dest)).status, 0);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dest + "/.merrowby-catalog.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* sources = nullptr;
    // The query counts the rows for the shared copy that also name a track. One row for each iPod
    // makes 2; a second backup that replaced the first one's row would give 1.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sources WHERE path = CAST('BOTH.mp3' AS BLOB) AND track != 0",
                                 -1, &sources, nullptr),
              SQLITE_OK);
    // A count(*) query gives one row even when nothing matches, so this step shows that the query
    // ran, and the value is tested next.
    ASSERT_EQ(sqlite3_step(sources), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(sources, 0), 2);
    // The statement is finalized first, since sqlite3_close refuses to close a connection that
    // still has one open.
    sqlite3_finalize(sources);
    sqlite3_close(db);
}

// A compilation whose first song is tagged and whose others carry no tags:
// the database's numbers, year and mark stand in for the missing tags, so
// the template files every song under its album artist, numbered beside its
// tagged neighbour, --only picks by the database's year, and scan --json
// shows them.
TEST(LibraryCli, UntaggedSongsTakeTheDatabasesNumbers)
{
    TempDir dir;
    // Builds one track from the facts this test varies. The fields not set here keep the defaults
    // of ipod::Track.
    const auto track = [](const char* file, const char* title, const char* artist, const char* album,
                          const char* albumArtist, int number, int disc, int year, bool compilation) {
        ipod::Track t;
        t.path = std::string("iPod_Control/Music/F00/") + file;
        t.title = title;
        t.artist = artist;
        t.album = album;
        t.albumArtist = albumArtist;
        t.trackNumber = number;
        t.disc = disc;
        t.year = year;
        t.compilation = compilation;
        return t;
    };
    const std::vector<ipod::Track> tracks = {
        track("TAGD.mp3", "Alpha", "Artist A", "Best of 2001", "Various Artists", 1, 1, 2001, true),
        track("BETA.mp3", "Beta", "Artist B", "Best of 2001", "Various Artists", 2, 1, 2001, true),
        track("GAMM.mp3", "Gamma", "Artist C", "Best of 2001", "Various Artists", 1, 2, 2001, true),
        track("DELT.mp3", "Delta", "Artist D", "Other", "", 5, 0, 1999, false),
    };
    ASSERT_TRUE(ipod::MakeDatabase(dir.Path(), tracks, {}));
    // This file carries the same facts in its own tags as its database entry does, so it shows
    // what the untagged songs must line up with.
    dir.Write("iPod_Control/Music/F00/TAGD.mp3",
              mp3::Song("Alpha", "Artist A", "Best of 2001", "Pop", 8,
                        mp3::Frame23("TPE2", mp3::TextBody(0, "Various Artists")) +
                            mp3::Frame23("TCMP", mp3::TextBody(0, "1")) + mp3::Frame23("TRCK", mp3::TextBody(0, "1/2")) +
                            mp3::Frame23("TPOS", mp3::TextBody(0, "1/2")) +
                            mp3::Frame23("TYER", mp3::TextBody(0, "2001"))));
    // These files are bare audio frames, so their titles, numbers and years can come from nowhere
    // but the database.
    for (const char* file : {"BETA.mp3", "GAMM.mp3", "DELT.mp3"})
        dir.Write(std::string("iPod_Control/Music/F00/") + file, mp3::Frames(8));

    const TempDir out;
    const std::string dest = out.Path() + "/backup";
    // Beta, disc 1 and track 2, becomes 1-02 Beta.mp3, as :02 pads the track to two digits. Delta
    // is of 1999 and is not copied. The single quotes keep the shell from splitting the template
    // at its space.
    const Result run = RunCli("backup --only year=2001 --template '{albumartist}/{album}/{disc}-{track:02} {title}' " +
                              Quote(dir.Path()) + " " + Quote(dest));
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dest))
        if (entry.is_regular_file() && entry.path().filename() != ".merrowby-catalog.db")
            copies.push_back(entry.path().lexically_relative(dest).string());
    // A directory iterator gives entries in no set order, so they are sorted before being
    // compared.
    std::ranges::sort(copies);
    EXPECT_EQ(copies, (std::vector<std::string>{"Various Artists/Best of 2001/1-01 Alpha.mp3",
                                                "Various Artists/Best of 2001/1-02 Beta.mp3",
                                                "Various Artists/Best of 2001/2-01 Gamma.mp3"}))
        << run.out;

    // The scan has no --only, so it also reports Delta, with disc 0, an empty album artist and no
    // compilation mark.
    const Result scan = RunCli("scan --json " + Quote(dir.Path()));
    ASSERT_EQ(scan.status, 0) << scan.out;
    const std::string check = dir.Write("check.py", R"(
import json, sys
songs = {s["path"].rsplit("/", 1)[1]: s for s in json.load(sys.stdin)}
def facts(name):
    s = songs[name]
    return (s["title"], s["track"], s["disc"], s["year"], s["albumArtist"], s["compilation"])
assert facts("BETA.mp3") == ("Beta", 2, 1, 2001, "Various Artists", True), songs["BETA.mp3"]
assert facts("DELT.mp3") == ("Delta", 5, 0, 1999, "", False), songs["DELT.mp3"]
assert facts("TAGD.mp3") == ("Alpha", 1, 1, 2001, "Various Artists", True), songs["TAGD.mp3"]
print("ok")
)");
    const std::string json = dir.Write("scan.json", scan.out);
    EXPECT_EQ(RunShell("/usr/bin/python3 " + Quote(check) + " < " + Quote(json), true).out, "ok\n") << scan.out;
}

// A destination on the iPod being backed up is refused before anything is
// copied: the copies would fill the iPod being rescued.
TEST(LibraryCli, ADestinationOnTheIPodIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(ipod::MakeSampleIPod(dir.Path()));
    const std::string music = dir.Path() + "/iPod_Control/Music";
    // The source is just the music folder, but the iPod's root and a new folder beside
    // iPod_Control are refused as well, so the check covers the whole iPod. The last of the three
    // does not exist yet, and must be refused all the same.
    for (const std::string& dest : {dir.Path(), music + "/F00", dir.Path() + "/Backup"}) {
        const Result run = RunCli("backup " + Quote(music) + " " + Quote(dest), true);
        EXPECT_EQ(run.status, 2) << dest << run.out;
        EXPECT_NE(run.out.find("merrowby-cli: DEST がバックアップする iPod の中にあります: " + dest), std::string::npos)
            << run.out;
    }
    // Neither the folder nor a catalogue may be left behind, which shows that the refusal comes
    // before anything is created.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Backup"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/.merrowby-catalog.db"));
}

} // namespace
