// merrowby-cli: arguments, output formats, Ctrl-C, and the program itself.
#include "backup/CopyCatalogue.h"
#include "CliRun.h"
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "TempDir.h"
#include "cli/CliArgs.h"
#include "cli/OnlyFilter.h"
#include "cli/StopSignals.h"
#include "cli/SongTable.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

TEST(CliArgs, SoundAndBadArguments)
{
    const struct {
        std::vector<std::string> args;
        std::string error; // a part of the message, "" when sound
        std::string command;
        bool json, device;
        std::string root;
    } cases[] = {
        {{"scan", "/m"}, "", "scan", false, false, "/m"},
        {{"scan", "--json", "/m"}, "", "scan", true, false, "/m"},
        {{"scan", "/m", "--json"}, "", "scan", true, false, "/m"},
        {{"scan", "--device"}, "", "scan", false, true, ""},
        {{"scan", "--json", "--device"}, "", "scan", true, true, ""},
        {{"scan", "--", "--odd-name"}, "", "scan", false, false, "--odd-name"},
        {{"device"}, "", "device", false, false, ""},
        {{"--help"}, "", "help", false, false, ""},
        {{"--version"}, "", "version", false, false, ""},
        {{}, "コマンド", "", false, false, ""},
        {{"scna", "/m"}, "scna", "", false, false, ""},
        {{"scan"}, "ROOT", "", false, false, ""},
        {{"scan", "--device", "/m"}, "/m", "", false, false, ""},
        {{"scan", "/m", "/n"}, "/n", "", false, false, ""},
        {{"scan", "--jsn", "/m"}, "--jsn", "", false, false, ""},
        {{"device", "--json"}, "--json", "", false, false, ""},
        {{"device", "extra"}, "extra", "", false, false, ""},
        {{"--help", "scan"}, "scan", "", false, false, ""},
        {{"scan", "--help"}, "", "help", false, false, ""},
        {{"backup", "/m", "-h"}, "", "help", false, false, ""},
        {{"scan", "--", "--help"}, "", "scan", false, false, "--help"},
        {{"backup", "/m", "/d"}, "", "backup", false, false, "/m"},
        {{"backup", "--device", "/d", "--json"}, "", "backup", true, true, ""},
        {{"backup", "/m"}, "DEST", "", false, false, ""},
        {{"backup", "--device"}, "DEST", "", false, false, ""},
        {{"backup", "/m", "/d", "/e"}, "/e", "", false, false, ""},
        {{"backup", "/m", "/d", "--by", "composer"}, "composer", "", false, false, ""},
        {{"backup", "/m", "/d", "--by"}, "--by", "", false, false, ""},
        {{"backup", "/m", "/d", "--same"}, "--same", "", false, false, ""},
        {{"scan", "/m", "--dry-run"}, "--dry-run", "", false, false, ""},
        {{"scan", "/m", "--template", "{title}"}, "--template", "", false, false, ""},
        {{"backup", "/m", "/d", "--template"}, "--template", "", false, false, ""},
        {{"backup", "/m", "/d", "--template", "{composer}"}, "{composer}", "", false, false, ""},
        {{"backup", "/m", "/d", "--template=a//b"}, "--template", "", false, false, ""},
        // A template is the whole shape: not with the options it replaces.
        {{"backup", "/m", "/d", "--template", "{title}", "--by", "artist"}, "--by", "", false, false, ""},
        {{"backup", "/m", "/d", "--by=genre", "--template={title}"}, "--by", "", false, false, ""},
        {{"backup", "/m", "/d", "--template", "{title}", "--same-folder"}, "--same-folder", "", false, false, ""},
        {{"backup", "/m", "/d", "--name-by-title", "--template", "{title}"}, "--name-by-title", "", false, false, ""},
        {{"verify", "/d"}, "", "verify", false, false, ""},
        {{"verify", "--json", "/d"}, "", "verify", true, false, ""},
        {{"verify", "/d", "--help"}, "", "help", false, false, ""},
        {{"verify"}, "DEST", "", false, false, ""},
        {{"verify", "/d", "/e"}, "/e", "", false, false, ""},
        {{"verify", "--device", "/d"}, "--device", "", false, false, ""},
        {{"verify", "--only", "title=x", "/d"}, "--only", "", false, false, ""},
        {{"verify", "/d", "--overwrite"}, "--overwrite", "", false, false, ""},
    };
    for (const auto& c : cases) {
        CliOptions options;
        const std::string error = ParseArguments(c.args, options);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << joined;
            EXPECT_EQ(options.command, c.command) << joined;
            EXPECT_EQ(options.json, c.json) << joined;
            EXPECT_EQ(options.device, c.device) << joined;
            EXPECT_EQ(options.root, c.root) << joined;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << joined << "-> " << error;
        }
    }
}

TEST(CliArgs, BackupOptions)
{
    CliOptions options;
    ASSERT_EQ(ParseArguments({"backup", "--by", "genre", "/m", "--same-folder", "/d", "--name-by-title",
                              "--overwrite", "--dry-run"},
                             options),
              "");
    EXPECT_EQ(options.root, "/m");
    EXPECT_EQ(options.destination, "/d");
    EXPECT_EQ(options.category, 2);
    EXPECT_TRUE(options.sameFolder && options.nameByTitle && options.overwrite && options.dryRun);
    ASSERT_EQ(ParseArguments({"backup", "--by=album", "/m", "/d"}, options), "");
    EXPECT_EQ(options.category, 1);
    EXPECT_FALSE(options.sameFolder || options.nameByTitle || options.overwrite || options.dryRun || options.json);
    ASSERT_EQ(ParseArguments({"backup", "/m", "/d"}, options), "");
    EXPECT_EQ(options.category, 0);
    EXPECT_TRUE(options.pathTemplate.Empty());
    EXPECT_FALSE(options.verify);
    ASSERT_EQ(ParseArguments({"backup", "--template", "{artist}/{title}", "--verify", "/m", "/d", "--overwrite"}, options),
              "");
    EXPECT_FALSE(options.pathTemplate.Empty());
    EXPECT_TRUE(options.verify && options.overwrite);
    EXPECT_EQ(options.destination, "/d");
    ASSERT_EQ(ParseArguments({"backup", "/m", "/d", "--template={name}"}, options), "");
    EXPECT_FALSE(options.pathTemplate.Empty());
    ASSERT_EQ(ParseArguments({"verify", "--json", "/d"}, options), "");
    EXPECT_EQ(options.destination, "/d");
}

TEST(SongTable, DisplayWidthAndJsonStrings)
{
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    EXPECT_EQ(DisplayWidth("ソニー"), 6u);
    EXPECT_EQ(DisplayWidth("ｿﾆｰ"), 3u);          // half-width katakana
    EXPECT_EQ(DisplayWidth("ＡＢ"), 4u);          // full-width Latin
    EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);    // e + combining acute
    EXPECT_EQ(DisplayWidth("a\xFF" "b"), 3u);    // a bad byte shows as one replacement

    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    EXPECT_EQ(JsonString("ソニー"), "\"ソニー\"");
    EXPECT_EQ(JsonString("bad\xFF"), "\"bad\xEF\xBF\xBD\"");
}

TEST(SongTable, PlainTextShowsNoControlCharacter)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain ソニー", "plain ソニー"},
        {"\x1b]0;title\x07", r + "]0;title" + r},
        {"a\tb", "a b"},
        {"line\nbreak\r", "line" + r + "break" + r},
        {"del\x7f", "del" + r},
        {"\xC2\x9B" "2J", r + "2J"},               // C1 CSI
        {"\xC2\x80\xC2\x9F\xC2\xA0", r + r + "\xC2\xA0"}, // no-break space stays
        {std::string("nul\0", 4), "nul" + r},
        {"bad\xFF", "bad" + r},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainText(c.text), c.shown) << c.text;
}

TEST(OnlyFilter, WildcardsCharacterByCharacter)
{
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"J-*", "J-Pop", true},      {"j-pop", "J-POP", true},     {"J-*", "K-Pop", false},
        {"*", "", true},             {"?", "", false},             {"?", "夜", true},
        {"夜?駆ける", "夜に駆ける", true}, {"夜*", "夜明け", true},   {"ソ?ー", "ソニー", true},
        {"[a-c]x", "Bx", true},      {"[!a]x", "ax", false},       {"[^a]x", "bx", true},
        {"[]]", "]", true},          {"abc", "abcd", false},       {"*c*d", "abcd", true},
        {"201[89]", "2019", true},   {"201[89]", "2017", false},   {"Ａ*", "ａb", false}, // full width: no folding
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
    EXPECT_TRUE(IsSoundPattern("[a-z]*"));
    EXPECT_TRUE(IsSoundPattern("[]]"));
    EXPECT_FALSE(IsSoundPattern("title[abc"));
}

TEST(SongTable, RowsAlignWithJapaneseText)
{
    TempDir dir;
    dir.Write("m/a.mp3", mp3::Song("ソニー", "宇多田ヒカル", "Album", "J-Pop"));
    dir.Write("m/b.mp3", mp3::Song("", "Artist", "アルバム", ""));
    CSongList list;
    list.Search(dir.Path() + "/m", nullptr);
    std::vector<CSongInfo*> songs;
    for (CSongInfo* s = list.GetFirst(); s; s = list.GetNext())
        songs.push_back(s);
    const std::string table = FormatSongTable(songs);

    // Every line starts its file name column at the same display column.
    std::vector<size_t> columns;
    size_t start = 0;
    while (start < table.size()) {
        const size_t end = table.find('\n', start);
        const std::string line = table.substr(start, end - start);
        const size_t at = line.find(line.starts_with("名前") ? "ファイル名" : dir.Path());
        ASSERT_NE(at, std::string::npos) << line;
        columns.push_back(DisplayWidth(line.substr(0, at)));
        start = end + 1;
    }
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0], columns[1]);
    EXPECT_EQ(columns[1], columns[2]);
    EXPECT_NE(table.find("ソニー"), std::string::npos);
    EXPECT_NE(table.find("\nb  "), std::string::npos); // no title: the file name stands in
    EXPECT_NE(table.find("128 kbps"), std::string::npos);
}

TEST(StopSignals, EachSignalStopsTheWorkAndASecondAbandons)
{
    TempDir dir;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"})
        dir.Write(std::string("m/") + name, mp3::Song("t", "a", "b", "g"));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct RaiseOnSecond : ISongFoundListener {
            int signal = 0, found = 0;
            void OnSongFound(CSongInfo*) override
            {
                if (++found == 2)
                    std::raise(signal);
            }
        } listener;
        listener.signal = signal;
        CSongList list;
        StopSignals signals;
        signals.Watch(list.m_bAbort);
        list.Search(dir.Path() + "/m", &listener);
        EXPECT_EQ(list.m_bAbort.load(), 1) << signal;
        EXPECT_EQ(list.GetCount(), 2) << signal;

        // A signal that came before the next stage began reaches it at once;
        // a second one also gives up the copy in hand.
        std::atomic<int32_t> abort{0}, abandon{0};
        signals.Watch(abort, &abandon);
        EXPECT_EQ(abort.load(), 1);
        EXPECT_EQ(abandon.load(), 0);
        std::raise(signal);
        EXPECT_EQ(abandon.load(), 1);
        EXPECT_EQ(signals.Count(), 2);
    }
}

TEST(CliProgram, ScanJsonOfRealFiles)
{
    TempDir dir;
    dir.Write("music/F00/AAAA.mp3", mp3::Song("ソニー", "Artist \"Q\"", "アルバム", "Rock", 20));
    dir.Write("music/F01/BBBB.mp3", mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "\x83\x5C\x83\x6A\x81\x5B")))
                                        + mp3::XingFrame({}, "Xing", 1000, 0) + mp3::Frames(5));
    dir.Write("music/F01/podcast.mp3", mp3::Song("Ep", "Host", "Show", "Podcast"));
    dir.Write("music/F02/junk.mp3", "junk");
    dir.Write(std::string("music/F02/bad\xFFname.mp3"), "");
    dir.Write("music/F03/DDDD.m4a", mp4::TaggedSong("群青", "YOASOBI", "THE BOOK", "J-Pop"));
    const std::string root = dir.Path() + "/music";

    const Result scan = RunCli("scan --json " + Quote(root));
    ASSERT_EQ(scan.status, 0);
    // Checked by Python's JSON reader, against what the files hold.
    const std::string check = dir.Write("check.py", R"(
import json, sys
songs = json.load(sys.stdin)
by_name = {s["path"].rsplit("/", 1)[1]: s for s in songs}
assert sorted(by_name) == ["AAAA.mp3", "BBBB.mp3", "DDDD.m4a", "bad\ufffdname.mp3", "junk.mp3"], sorted(by_name)
a = by_name["AAAA.mp3"]
assert (a["title"], a["artist"], a["album"], a["genre"]) == ("ソニー", 'Artist "Q"', "アルバム", "Rock"), a
assert (a["bitrate"], a["sampleRate"], a["flags"]) == (128, 44100, 0xBF), a
assert a["size"] > 20 * 417 and a["duration"] == 0, a
b = by_name["BBBB.mp3"]
assert (b["title"], b["artist"], b["duration"], b["flags"]) == ("ソニー", "", 26, 0x39), b
j = by_name["junk.mp3"]
assert (j["size"], j["title"], j["bitrate"], j["flags"]) == (4, "", 0, 0), j
assert set(a) == {"path", "size", "title", "artist", "album", "genre", "bitrate", "sampleRate", "duration", "flags", "format",
                  "track", "disc", "year"}
assert (a["track"], a["disc"], a["year"]) == (0, 0, 0), a
assert (a["format"], b["format"], j["format"]) == ("mp3", "mp3", "unknown"), (a, b, j)
d = by_name["DDDD.m4a"]
assert (d["title"], d["artist"], d["genre"], d["format"], d["bitrate"], d["duration"]) == ("群青", "YOASOBI", "J-Pop", "aac", 128, 3), d
print("ok")
)");
    const std::string json = dir.Write("scan.json", scan.out);
    const Result checked = RunShell("/usr/bin/python3 " + Quote(check) + " < " + Quote(json), true);
    EXPECT_EQ(checked.out, "ok\n") << scan.out;

    // The plain form lists the same songs under a header.
    const Result plain = RunCli("scan " + Quote(root));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 6);
    EXPECT_NE(plain.out.find("ソニー"), std::string::npos);
}

TEST(CliProgram, OnlyPicksSongsByTheirTags)
{
    const auto song = [](const char* title, const char* artist, const char* genre, const char* year) {
        mp3::Bytes frames = mp3::Frame23("TIT2", mp3::TextBody(3, title)) + mp3::Frame23("TPE1", mp3::TextBody(3, artist))
            + mp3::Frame23("TCON", mp3::TextBody(3, genre));
        if (*year)
            frames += mp3::Frame23("TYER", mp3::TextBody(0, year));
        return mp3::Tag(3, frames) + mp3::Frames(4);
    };
    TempDir dir;
    dir.Write("m/A.mp3", song("夜に駆ける", "YOASOBI", "J-Pop", "2019"));
    dir.Write("m/B.mp3", song("Lemon", "米津玄師", "J-Pop", "2018"));
    dir.Write("m/C.mp3", song("Shape of You", "Ed Sheeran", "Pop", "2017"));
    dir.Write("m/D.mp3", song("群青", "YOASOBI", "J-Rock", ""));
    const std::string root = Quote(dir.Path() + "/m");
    const struct {
        const char* only;
        const char* listed; // file names, sorted
    } cases[] = {
        {"--only 'genre=J-*'", "ABD"},
        {"--only genre=j-pop", "AB"},                               // ASCII case ignored
        {"--only artist=YOASOBI --only genre=J-Pop", "A"},          // fields: all must hold
        {"--only artist=YOASOBI --only 'artist=米津*'", "ABD"},     // one field: any may
        {"--only 'title=夜?駆ける'", "A"},
        {"--only 'year=201[89]'", "AB"},
        {"--only year=", "D"},                                      // no year
        {"--only artist=nobody", ""},
        {"", "ABCD"},
    };
    for (const auto& c : cases) {
        const Result scan = RunCli(std::string("scan --json ") + c.only + " " + root);
        EXPECT_EQ(scan.status, 0) << c.only;
        std::string listed;
        for (const char name : std::string("ABCD"))
            if (scan.out.find(std::string("/") + name + ".mp3") != std::string::npos)
                listed += name;
        EXPECT_EQ(listed, c.listed) << c.only;
    }

    // A backup takes only what matches.
    const Result backup = RunCli("backup --only genre=J-Pop --same-folder " + root + " " + Quote(dir.Path() + "/dst"));
    EXPECT_EQ(backup.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/dst/A.mp3") && std::filesystem::exists(dir.Path() + "/dst/B.mp3"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/dst/C.mp3") || std::filesystem::exists(dir.Path() + "/dst/D.mp3"));

    for (const char* bad : {"--only bogus=x", "--only title", "--only 'title=[abc'", "--only"}) {
        const Result usage = RunCli(std::string("scan ") + bad + " " + root, true);
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_NE(usage.out.find("--only"), std::string::npos) << usage.out;
    }
}

TEST(CliProgram, ExitStatuses)
{
    const Result missing = RunCli("scan --json /nonexistent/root", true);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("/nonexistent/root"), std::string::npos) << missing.out;

    const Result usage = RunCli("scan --bogus /m", true);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.out.find("--bogus"), std::string::npos) << usage.out;

    EXPECT_EQ(RunCli("").status, 2);
    EXPECT_EQ(RunCli("--help").status, 0);
    // Every option and exit status is told; a command's help tells its own.
    const Result help = RunCli("--help");
    for (const char* told : {"device", "scan", "backup", "verify", "--json", "--device", "--only", "--by", "--same-folder",
                             "--name-by-title", "--template", "--overwrite", "--verify", "--dry-run", "{title}",
                             "{artist}", "{album}", "{genre}", "{year}", "{track}", "{disc}", "{name}", "{track:02}",
                             "130"})
        EXPECT_NE(help.out.find(told), std::string::npos) << told;
    const Result scanHelp = RunCli("scan --help");
    EXPECT_EQ(scanHelp.status, 0);
    EXPECT_NE(scanHelp.out.find("--only"), std::string::npos);
    EXPECT_EQ(scanHelp.out.find("--overwrite  "), std::string::npos);
    const Result verifyHelp = RunCli("verify --help");
    EXPECT_EQ(verifyHelp.status, 0);
    EXPECT_NE(verifyHelp.out.find("--json"), std::string::npos);
    EXPECT_EQ(verifyHelp.out.find("--only FIELD=PATTERN  "), std::string::npos);
    const Result version = RunCli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("merrowby-cli ", 0), 0u);

    // Whatever this machine has plugged in, device answers found or not found.
    const Result device = RunCli("device", true);
    EXPECT_TRUE(device.status == 0 || (device.status == 1 && device.out == "iPodが見つかりません\n")) << device.out;
}

namespace fs = std::filesystem;

TEST(CliProgram, BackupCountsFailuresAndRuns)
{
    TempDir dir;
    dir.Write("music/F00/AAAA.mp3", mp3::Song("Intro", "Band", "Album", "Rock", 30));
    dir.Write("music/F01/BBBB.mp3", mp3::Song("Intro", "Band", "Album", "Rock", 40));
    dir.Write("music/F01/CCCC.mp3", mp3::Song("Solo", "", "Album", "Rock", 10));
    ASSERT_EQ(::mkfifo((dir.Path() + "/music/F02.mp3").c_str(), 0600), 0); // listed, but cannot be copied
    const std::string root = Quote(dir.Path() + "/music");
    const std::string dest = dir.Path() + "/dst";
    fs::create_directory(dest);

    const Result dry = RunCli("backup --dry-run --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(dry.status, 1); // the FIFO would fail
    EXPECT_NE(dry.out.find(dest + "/Band/Intro (2).mp3"), std::string::npos) << dry.out;
    EXPECT_TRUE(fs::is_empty(dest));

    const Result first = RunCli("backup --json --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(first.status, 1);
    const std::string check = dir.Write("check.py", R"(
import json, sys
r = json.load(sys.stdin)
assert (r["copied"], r["present"], r["failed"]) == (3, 0, 1), r
assert r["failures"] == [{"title": "", "path": sys.argv[1], "reason": "コピー元が通常のファイルではありません"}], r
assert r["copiedBytes"] > 80 * 417, r
print("ok")
)");
    const std::string json = dir.Write("first.json", first.out);
    EXPECT_EQ(RunShell("/usr/bin/python3 " + Quote(check) + " " + Quote(dir.Path() + "/music/F02.mp3") + " < " +
                           Quote(json),
                       true)
                  .out,
              "ok\n")
        << first.out;
    EXPECT_TRUE(fs::exists(dest + "/Band/Intro.mp3"));
    EXPECT_TRUE(fs::exists(dest + "/Band/Intro (2).mp3"));
    EXPECT_TRUE(fs::exists(dest + "/その他/Solo.mp3"));

    fs::remove(dir.Path() + "/music/F02.mp3");
    const Result second = RunCli("backup --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.out.find("コピー先に存在した曲数 : 3"), std::string::npos) << second.out;

    const Result same = RunCli("backup --same-folder --by album " + root + " " + Quote(dest));
    EXPECT_EQ(same.status, 0);
    EXPECT_TRUE(fs::exists(dest + "/AAAA.mp3") && fs::exists(dest + "/BBBB.mp3") && fs::exists(dest + "/CCCC.mp3"));
}

TEST(CliProgram, TemplateDryRunAndVerifiedCounts)
{
    TempDir dir;
    const auto numbered = [](const char* track) { return mp3::Frame23("TRCK", mp3::TextBody(0, track)); };
    dir.Write("music/F00/AAAA.mp3", mp3::Song("Lemon", "米津玄師", "STRAY SHEEP", "J-Pop", 30, numbered("3/12")));
    dir.Write("music/F01/BBBB.mp3", mp3::Song("a/b", "..", "", "J-Pop", 20, numbered("11")));
    const std::string root = Quote(dir.Path() + "/music");
    const std::string dest = dir.Path() + "/dst";
    const std::string shape = " --template '{artist}/{album}/{track:02} {title}' ";

    // The plan shows the template's paths and makes nothing.
    const Result dry = RunCli("backup --dry-run --verify" + shape + root + " " + Quote(dest));
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find(dest + "/米津玄師/STRAY SHEEP/03 Lemon.mp3\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(dest + "/__/その他/11 a_b.mp3\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("検証した曲数           : 2\n"), std::string::npos) << dry.out;
    EXPECT_FALSE(fs::exists(dest));

    const Result first = RunCli("backup --json --verify" + shape + root + " " + Quote(dest));
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("\"copied\": 2, \"present\": 0, \"failed\": 0, \"verified\": 2,"), std::string::npos)
        << first.out;
    EXPECT_TRUE(fs::exists(dest + "/米津玄師/STRAY SHEEP/03 Lemon.mp3"));
    const Result second = RunCli("backup --json --verify" + shape + root + " " + Quote(dest));
    EXPECT_NE(second.out.find("\"copied\": 0, \"present\": 2, \"failed\": 0, \"verified\": 2,"), std::string::npos)
        << second.out;
    // Without --verify nothing is said of verifying.
    const Result plain = RunCli("backup" + shape + root + " " + Quote(dest));
    EXPECT_EQ(plain.out.find("検証"), std::string::npos) << plain.out;
}

// Bytes a terminal would act on: C0 controls but the line ends, DEL, C1.
bool HasTerminalControls(const std::string& out)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F
            || (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0))
            return true;
    }
    return false;
}

TEST(CliProgram, TagsCannotDriveTheTerminal)
{
    const std::string title = "\x1b]0;owned\x07\x1b[2JTitle";
    TempDir dir;
    dir.Write("music/F00/AAAA.mp3", mp3::Song(title, "Band\x1b[31m", "Al\nbum", "Ro\tck\x7f\xC2\x9B" "1m", 10));
    const std::string root = Quote(dir.Path() + "/music");

    const Result plain = RunCli("scan " + root);
    EXPECT_EQ(plain.status, 0);
    EXPECT_FALSE(HasTerminalControls(plain.out)) << plain.out;
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 2) << plain.out;
    EXPECT_NE(plain.out.find("\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD[2JTitle"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Ro ck"), std::string::npos) << plain.out;

    // JSON escapes them as ever.
    const Result json = RunCli("scan --json " + root);
    EXPECT_NE(json.out.find("\\u001b]0;owned\\u0007\\u001b[2JTitle"), std::string::npos) << json.out;

    // A failure line names the song by its title.
    const std::string dest = dir.Path() + "/dst";
    dir.Write("dst/Band\x1b[31m", "a file where the group folder goes");
    const Result backup = RunCli("backup --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(backup.status, 1);
    EXPECT_FALSE(HasTerminalControls(backup.out)) << backup.out;
    EXPECT_NE(backup.out.find("\xEF\xBF\xBD[2JTitle"), std::string::npos) << backup.out;
}

TEST(CliProgram, CtrlCDuringBackupLeavesOnlyWholeCopies)
{
    TempDir dir;
    for (int i = 0; i < 400; ++i)
        dir.Write("music/F" + std::to_string(i % 20) + "/S" + std::to_string(i) + ".mp3",
                  mp3::Song("Song " + std::to_string(i), "Artist " + std::to_string(i % 7), "Album", "Rock", 300));
    const std::string dest = dir.Path() + "/dst";
    fs::create_directory(dest);

    const std::string cli = MERROWBY_CLI;
    const std::string root = dir.Path() + "/music";
    const std::string report = dir.Path() + "/report.json";
    const char* argv[] = {cli.c_str(), "backup", "--json", root.c_str(), dest.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, cli.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Ctrl-C once the first copies have landed.
    const auto copies = [&] {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dest))
            n += entry.is_regular_file() && !entry.path().filename().string().starts_with(kCatalogueName) ? 1 : 0;
        return n;
    };
    int status = 0;
    pid_t ended = 0;
    while (copies() < 5 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ended, 0) << "the backup ended before it could be interrupted";
    ::kill(pid, SIGINT);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);

    size_t whole = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.starts_with(kCatalogueName))
            continue;
        ASSERT_FALSE(name.starts_with(".merrowby-")) << "temporary file left: " << name;
        const std::string folder = entry.path().parent_path().filename().string(); // the artist
        ASSERT_TRUE(name.starts_with("S") && folder.starts_with("Artist ")) << name;
        const std::string index = name.substr(1, name.size() - 5);
        const std::string source = root + "/F" + std::to_string(std::stoi(index) % 20) + "/" + name;
        EXPECT_EQ(ReadAll(entry.path().string()), ReadAll(source)) << name;
        ++whole;
    }
    EXPECT_GE(whole, 5u);
    EXPECT_LT(whole, 400u);

    // The report says the run was stopped, and how many songs it left untried.
    const std::string json = ReadAll(report);
    const auto number = [&](const std::string& key) {
        std::smatch match;
        return std::regex_search(json, match, std::regex("\"" + key + "\": ([0-9]+)")) ? std::stoi(match[1]) : -1;
    };
    EXPECT_NE(json.find("\"stopped\": true"), std::string::npos) << json;
    EXPECT_EQ(number("copied"), static_cast<int>(whole)) << json;
    EXPECT_EQ(number("notTried"), 400 - number("copied") - number("present") - number("failed")) << json;
    EXPECT_GT(number("notTried"), 0) << json;
}

// A Western name in Latin-1 (an MP3 tagged by a desktop manager) and the same
// name in UTF-8 (an AAC song) are one artist; a Japanese ID3v1 trailer stays
// Japanese.
TEST(CliProgram, LegacyTextsMeetTheirUtf8Twins)
{
    TempDir dir;
    dir.Write("m/a.mp3", mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "Halo"))
                                         + mp3::Frame23("TPE1", mp3::TextBody(0, "Beyonc\xE9")))
                             + mp3::Frames(4));
    dir.Write("m/b.m4a", mp4::TaggedSong("Halo", "Beyoncé", "I Am... Sasha Fierce", "Pop"));
    dir.Write("m/c.mp3", mp3::Frames(4) + mp3::Id3v1("\x92\xC5\x96\xBC", "\x93\x8C\x8B\x9E\x8E\x96\x95\xCF", ""));
    const std::string root = Quote(dir.Path() + "/m");
    const auto listed = [&](const std::string& only) {
        const Result scan = RunCli("scan --json --only " + Quote(only) + " " + root);
        EXPECT_EQ(scan.status, 0) << only;
        std::string names;
        for (const char* name : {"a.mp3", "b.m4a", "c.mp3"})
            if (scan.out.find(std::string("/") + name) != std::string::npos)
                names += name[0];
        return names;
    };
    EXPECT_EQ(listed("artist=Beyoncé"), "ab");
    EXPECT_EQ(listed("artist=東京事変"), "c");
    EXPECT_EQ(listed("title=椎名"), "c");
}

} // namespace
