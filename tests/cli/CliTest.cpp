// merrowby-cli: arguments, output formats, Ctrl-C, and the program itself.
#include "backup/BackupRun.h"
#include "backup/CopyCatalogue.h"
#include "CliRun.h"
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "TempDir.h"
#include "cli/BackupReport.h"
#include "cli/CliArgs.h"
#include "cli/OnlyFilter.h"
#include "cli/ProgressLine.h"
#include "cli/StopSignals.h"
#include "cli/SongTable.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <regex>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

// Each row is one command line without the program's name. A row with an empty error must parse,
// and its command, flags and root are compared; for the other rows only the message is looked at,
// so their remaining columns are filler. The destination is not a column here: BackupOptions
// checks it.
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
        // An empty value is said to be empty; a pattern without = is said to lack it.
        {{"backup", "/m", "/d", "--template", ""}, "--template の値が空です", "", false, false, ""},
        {{"backup", "/m", "/d", "--template="}, "--template の値が空です", "", false, false, ""},
        {{"scan", "--only=", "/m"}, "--only の値が空です", "", false, false, ""},
        {{"backup", "/m", "/d", "--by="}, "--by の値が空です", "", false, false, ""},
        {{"scan", "--only", "title", "/m"}, "(= がありません): title", "", false, false, ""},
        {{"scan", "--only=title", "/m"}, "(= がありません): title", "", false, false, ""},
    };
    for (const auto& c : cases) {
        // New options for each row, so a field set by one command line cannot make the next row
        // pass.
        CliOptions options;
        const std::string error = ParseArguments(c.args, options);
        // The whole command line goes into each failure message, as the rows have no names of
        // their own.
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
            // The fragment is the word the user has to correct, so the message must name it: for
            // "scan /m /n" that is the second root, /n.
            EXPECT_NE(error.find(c.error), std::string::npos) << joined << "-> " << error;
        }
    }
}

// One options object serves all the calls below. Each call must therefore put back what the one
// before it set, and the checks for false flags and an empty template prove that it does.
TEST(CliArgs, BackupOptions)
{
    CliOptions options;
    // Options and paths are mixed on purpose: the first free word is the root and the second the
    // destination, wherever the options stand between them. "genre" belongs to --by and must not
    // be taken for a path.
    ASSERT_EQ(ParseArguments({"backup", "--by", "genre", "/m", "--same-folder", "/d", "--name-by-title",
                              "--overwrite", "--dry-run"},
                             options),
              "");
    EXPECT_EQ(options.root, "/m");
    EXPECT_EQ(options.destination, "/d");
    // The category is an index: 0 when --by is absent, 1 for album and 2 for genre, as the calls
    // below show.
    EXPECT_EQ(options.category, 2);
    EXPECT_TRUE(options.sameFolder && options.nameByTitle && options.overwrite && options.dryRun);
    ASSERT_EQ(ParseArguments({"backup", "--by=album", "/m", "/d"}, options), "");
    EXPECT_EQ(options.category, 1);
    // The flags were all true after the call before, so they are false here only if the parser
    // resets them.
    EXPECT_FALSE(options.sameFolder || options.nameByTitle || options.overwrite || options.dryRun || options.json);
    ASSERT_EQ(ParseArguments({"backup", "/m", "/d"}, options), "");
    EXPECT_EQ(options.category, 0);
    EXPECT_TRUE(options.pathTemplate.Empty());
    EXPECT_FALSE(options.verify);
    // The template is given as a word of its own here and as --template= further down; both forms
    // must fill pathTemplate.
    ASSERT_EQ(ParseArguments({"backup", "--template", "{artist}/{title}", "--verify", "/m", "/d", "--overwrite"}, options),
              "");
    EXPECT_FALSE(options.pathTemplate.Empty());
    EXPECT_TRUE(options.verify && options.overwrite);
    EXPECT_EQ(options.destination, "/d");
    ASSERT_EQ(ParseArguments({"backup", "/m", "/d", "--template={name}"}, options), "");
    EXPECT_FALSE(options.pathTemplate.Empty());
    ASSERT_EQ(ParseArguments({"verify", "--json", "/d"}, options), "");
    EXPECT_EQ(options.destination, "/d");

    // --by does nothing with --same-folder: said, not refused.
    ASSERT_EQ(ParseArguments({"backup", "--same-folder", "--by=genre", "/m", "/d"}, options), "");
    // Exactly one warning, so a repeated or unrelated one fails too.
    ASSERT_EQ(options.warnings.size(), 1u);
    EXPECT_NE(options.warnings[0].find("--by"), std::string::npos);
    // Either option alone draws no warning. The first round also shows that the warning left in
    // options by the call above is cleared.
    for (const std::vector<std::string>& alone :
         {std::vector<std::string>{"backup", "--same-folder", "/m", "/d"}, {"backup", "--by", "genre", "/m", "/d"}}) {
        ASSERT_EQ(ParseArguments(alone, options), "");
        EXPECT_TRUE(options.warnings.empty());
    }
}

// The width is counted in terminal cells, not in bytes or characters. The table code pads and cuts
// by it, so a wrong width here shows up as crooked columns in the tests further down.
TEST(SongTable, DisplayWidthAndJsonStrings)
{
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    // Three characters of two cells each are 6, though the text is 9 bytes long.
    EXPECT_EQ(DisplayWidth("ソニー"), 6u);
    EXPECT_EQ(DisplayWidth("ｿﾆｰ"), 3u);          // half-width katakana
    EXPECT_EQ(DisplayWidth("ＡＢ"), 4u);          // full-width Latin
    // Two code points, but the accent is drawn over the letter and takes no cell of its own.
    EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);    // e + combining acute
    EXPECT_EQ(DisplayWidth("a\xFF" "b"), 3u);    // a bad byte shows as one replacement

    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    EXPECT_EQ(JsonString("ソニー"), "\"ソニー\"");
    // JSON has to be valid UTF-8, so the bad byte becomes U+FFFD, which is EF BF BD in UTF-8. What
    // the byte was is lost here; JsonPath keeps it for paths.
    EXPECT_EQ(JsonString("bad\xFF"), "\"bad\xEF\xBF\xBD\"");

    // RFC 4648's examples.
    const std::pair<const char*, const char*> base64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [bytes, text] : base64)
        EXPECT_EQ(Base64(bytes), text);
    // The length is given because the text ends in a NUL, which a plain literal would drop. The 24
    // bits of FF FE 00 fall into the groups 63, 63, 56 and 0, which are the letters / / 4 A.
    EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
    // A path that is valid UTF-8 gets one member. Only a path that is not gets a second one,
    // pathBytes, with the exact bytes in base64, so that a reader can still open the file.
    EXPECT_EQ(JsonPath("path", "/m/a.mp3"), "\"path\": \"/m/a.mp3\"");
    EXPECT_EQ(JsonPath("path", "/m/\xFF"), "\"path\": \"/m/\xEF\xBF\xBD\", \"pathBytes\": \"L20v/w==\"");
}

// Plain output goes to a terminal, where control characters in a tag would be carried out. Each
// becomes one U+FFFD, except the tab, which becomes a blank. The replacement goes by character and
// not by byte: C2 9B is two bytes and gives one mark.
TEST(SongTable, PlainTextShowsNoControlCharacter)
{
    // U+FFFD in UTF-8, the mark put where a character was taken out.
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

// Parses and matches in one step for the tables below. A pattern that fails to parse is reported
// but does not end the test, so the remaining rows still run; use it only for patterns meant to be
// sound.
bool WildcardMatch(const std::string& pattern, const std::string& text)
{
    Wildcard wildcard;
    EXPECT_EQ(wildcard.Parse(pattern), "") << pattern;
    return wildcard.Matches(text);
}

// The pattern has to cover the whole text, so "abc" does not match "abcd". Characters count, not
// bytes: "?" takes all of 夜. Case is ignored for ASCII letters only.
TEST(OnlyFilter, WildcardsCharacterByCharacter)
{
    // Two rows traced: "*ab*ab" matches "abxab" with the first star empty and the second taking x,
    // while "*a*a*b" fails on "ab" because it needs two letters a before the b.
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
        // Stars that must give back what they took.
        {"*a*b", "aaab", true},      {"*ab*ab", "abxab", true},    {"a*b*c", "abcbc", true},
        {"*a*a*b", "aab", true},     {"*a*a*b", "ab", false},      {"**x", "x", true},
        {"*?", "", false},           {"*[0-9]", "track 7", true},  {"*夜*", "よ夜よ", true},
        // \ takes the next character as it stands.
        {"a\\*b", "a*b", true},      {"a\\*b", "axb", false},      {"\\?", "?", true},
        {"\\?", "x", false},         {"\\[x]", "[x]", true},       {"a\\\\b", "a\\b", true},
        {"[\\]a]", "]", true},       {"[\\]a]", "a", true},        {"[a\\-z]", "-", true},
        {"[a\\-z]", "m", false},     {"\\A", "a", true},           {"end\\", "end\\", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
    // These look unclosed but are not. A ] that comes first in a set, also after !, is a member of
    // it, so "[!]]" means any character but ]. An escaped [ opens no set at all.
    for (const char* sound : {"[a-z]*", "[]]", "\\[abc", "[!]]"}) {
        Wildcard wildcard;
        EXPECT_EQ(wildcard.Parse(sound), "") << sound;
    }
    // In "[a\]" the backslash makes the ] a member, and in "[!]" the ] is the first member, so
    // both sets are still open when the pattern ends and Parse has to return a message.
    for (const char* unclosed : {"title[abc", "[", "[a\\]", "[!]"}) {
        Wildcard wildcard;
        EXPECT_NE(wildcard.Parse(unclosed), "") << unclosed;
    }
}

// A title as long as a tag may hold against the patterns that made the old
// matcher try every way to split it: each ends at once (a backtracking
// matcher would not end in a lifetime), and a set abort flag ends a match.
TEST(OnlyFilter, LongTitlesMatchInTimeTextTimesPattern)
{
    // 65536 letters and no b: a pattern that ends in b fails only after the matcher has ruled out
    // each place its stars could end.
    const std::string title(64 * 1024, 'a');
    EXPECT_FALSE(WildcardMatch("*a*a*a*a*b", title));
    EXPECT_TRUE(WildcardMatch("*a*a*a*a*", title));
    EXPECT_TRUE(WildcardMatch("*a*a*a*a*a", title));
    // About 65536 × 1000 steps, some 65 million, when the work grows with text times pattern.
    EXPECT_FALSE(WildcardMatch("*" + std::string(1000, 'a') + "b", title));
    // Needs one character other than b with at least 1000 more after it, which the title has many
    // times over.
    EXPECT_TRUE(WildcardMatch("*[!b]*" + std::string(1000, '?'), title));

    // The worst case of the method, text × pattern steps, which a stop cuts short.
    Wildcard wildcard;
    // 4096 letters a and a b, to be found at the end of 8192 letters a and a b. Nearly every start
    // fits for thousands of characters before it fails, which comes to about 33 million steps.
    ASSERT_EQ(wildcard.Parse("*" + std::string(4096, 'a') + "b"), "");
    const std::string worst = std::string(8192, 'a') + "b";
    const std::atomic<int32_t> stop{1};
    // The flag is set before the match begins, and the answer is false although the text does
    // match, as the next line shows. False can thus mean "stopped" as well as "no match", so a
    // caller that passes a flag must read it before trusting the answer.
    EXPECT_FALSE(wildcard.Matches(worst, &stop));
    EXPECT_TRUE(wildcard.Matches(worst));
}

// Builds the table from two scanned songs, one with Japanese title and artist, one with a Japanese
// album and no title or genre, and measures where the last column begins in each line. Padding by
// bytes or characters would shift the rows against each other.
TEST(SongTable, RowsAlignWithJapaneseText)
{
    TempDir dir;
    dir.Write("m/a.mp3", mp3::Song("ソニー", "宇多田ヒカル", "Album", "J-Pop"));
    dir.Write("m/b.mp3", mp3::Song("", "Artist", "アルバム", ""));
    CSongList list;
    // No listener: the songs are read from the list after the search has ended.
    list.Search(dir.Path() + "/m", nullptr);
    std::vector<CSongInfo*> songs;
    for (CSongInfo* s = list.GetFirst(); s; s = list.GetNext())
        songs.push_back(s);
    const std::string table = FormatSongTable(songs);

    // Every line starts its file name column at the same display column.
    std::vector<size_t> columns;
    size_t start = 0;
    const size_t total = table.find("合計: 2 曲 (0 MB)\n");
    ASSERT_NE(total, std::string::npos) << table;
    // The total must be the last line: nothing may follow it.
    EXPECT_EQ(total + std::strlen("合計: 2 曲 (0 MB)\n"), table.size()) << table;
    while (start < total) {
        const size_t end = table.find('\n', start);
        const std::string line = table.substr(start, end - start);
        // The last column is found by its heading in the header line and by the start of the path
        // in a song's row, since each path begins with the temporary directory.
        const size_t at = line.find(line.starts_with("名前") ? "ファイル名" : dir.Path());
        ASSERT_NE(at, std::string::npos) << line;
        // Measured in cells up to the column, because that is what lines up on a terminal. The
        // byte offsets differ between the rows even when the table is straight.
        columns.push_back(DisplayWidth(line.substr(0, at)));
        start = end + 1;
    }
    // The header and the two songs. Without this count, a table that lost a row could still look
    // aligned.
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0], columns[1]);
    EXPECT_EQ(columns[1], columns[2]);
    EXPECT_NE(table.find("ソニー"), std::string::npos);
    EXPECT_NE(table.find("\nb  "), std::string::npos); // no title: the file name stands in
    EXPECT_NE(table.find("128 kbps"), std::string::npos);
}

// First the cut itself, then a table with tags far too long, to show that one such song cannot
// push the path column out of reach for all the others.
TEST(SongTable, LongTagsAreCutToFortyCells)
{
    // The ellipsis U+2026. It takes one cell of the forty, so at most 39 are left for text once
    // anything is cut.
    const std::string e = "\xE2\x80\xA6";
    const struct {
        std::string text, cut;
    } cases[] = {
        {std::string(40, 'a'), std::string(40, 'a')},
        {std::string(41, 'a'), std::string(39, 'a') + e},
        {std::string(20, 'a') + "夜夜夜夜夜夜夜夜夜夜", std::string(20, 'a') + "夜夜夜夜夜夜夜夜夜夜"}, // 40 cells
        {std::string(20, 'a') + "夜夜夜夜夜夜夜夜夜夜夜", std::string(20, 'a') + "夜夜夜夜夜夜夜夜夜" + e}, // 39: no half a character
        {std::string(38, 'a') + "e\xCC\x81" "bc", std::string(38, 'a') + "e\xCC\x81" + e}, // the mark stays with its letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutToWidth(c.text, 40), c.cut) << c.text;
        // The width may be below 40 but not above. With 20 letters and eleven wide characters the
        // text has 42 cells; nine of the wide ones and the ellipsis make 20 + 18 + 1 = 39, and a
        // tenth would make 41.
        EXPECT_LE(DisplayWidth(CutToWidth(c.text, 40)), 40u) << c.text;
    }

    TempDir dir;
    // The title has 300 cells. The artist has 12 for its six wide characters and 60 for the
    // letters, 72 in all, so both are cut.
    dir.Write("m/a.mp3", mp3::Song(std::string(300, 'T'), "宇多田ヒカル" + std::string(60, 'x'), "Album", "J-Pop", 3));
    dir.Write("m/b.mp3", mp3::Song("Short", "Artist", "アルバム", "", 3));
    CSongList list;
    list.Search(dir.Path() + "/m", nullptr);
    std::vector<CSongInfo*> songs;
    for (CSongInfo* s = list.GetFirst(); s; s = list.GetNext())
        songs.push_back(s);
    const std::string table = FormatSongTable(songs);
    // Each row's path starts at one column, within 4 capped columns and 4 short ones.
    std::istringstream lines(table);
    std::set<size_t> pathColumns;
    // Stops at the total, which has no path column.
    for (std::string line; std::getline(lines, line) && !line.starts_with("合計");) {
        const size_t at = line.find(line.starts_with("名前") ? "ファイル名" : dir.Path());
        ASSERT_NE(at, std::string::npos) << line;
        // A set keeps one entry for equal columns, so its size must be 1 when all lines agree.
        pathColumns.insert(DisplayWidth(line.substr(0, at)));
    }
    ASSERT_EQ(pathColumns.size(), 1u) << table;
    // Four columns of at most 40 cells with two blanks after each are 4 × 42 = 168; the other 60
    // leave room for the short columns.
    EXPECT_LT(*pathColumns.begin(), 4 * 42 + 60u) << table;
    EXPECT_NE(table.find(std::string(39, 'T') + e + "  "), std::string::npos) << table;
    // Six wide characters are 12 cells and 27 letters follow, 39 in all, and the ellipsis makes
    // 40.
    EXPECT_NE(table.find("宇多田ヒカル" + std::string(27, 'x') + e), std::string::npos) << table;
    EXPECT_NE(table.find("\n合計: 2 曲 (0 MB)\n"), std::string::npos) << table;
}

namespace {

// The backup's progress as the run gives it, the copy in hand without bytes.
BackupProgress ProgressOf(int32_t songsDone, int32_t songs, uint64_t bytesDone, uint64_t bytes, double rate,
                          const std::string& name)
{
    // The two byte counts of the file in hand keep their defaults, and then the line shows just
    // its name. A test that wants them sets them afterwards.
    BackupProgress progress;
    progress.songsDone = songsDone;
    progress.songs = songs;
    progress.bytesDone = bytesDone;
    progress.bytes = bytes;
    progress.bytesPerSecond = rate;
    progress.fileInHand = name;
    return progress;
}

} // namespace

// Compares whole lines, so spacing, rounding and order are all fixed by it. Sizes and rates are in
// MB of 2^20 bytes, which is why the inputs are shifted by 20.
TEST(ProgressLine, BackupProgressTells)
{
    // 4400 MB does not fit in 32 bits, so the number is made 64 bits wide before the shift. The
    // rate of 12.34 is shown with one decimal, as 12.3.
    EXPECT_EQ(BackupProgressText(ProgressOf(3, 268, 5 << 20, uint64_t{4400} << 20, 12.34 * (1 << 20), "夜に駆ける.mp3")),
              "バックアップ中: 3 / 268 曲  5 / 4400 MB  12.3 MB/s  夜に駆ける.mp3");
    // 100 bytes are shown as 0 MB, and an empty name leaves no blanks at the end of the line.
    EXPECT_EQ(BackupProgressText(ProgressOf(0, 1, 0, 100, 0, "")), "バックアップ中: 0 / 1 曲  0 / 0 MB  0.0 MB/s");
    // A name from tags cannot drive the terminal.
    EXPECT_EQ(BackupProgressText(ProgressOf(0, 1, 0, 100, 0, "a\x1b[2J")),
              "バックアップ中: 0 / 1 曲  0 / 0 MB  0.0 MB/s  a\xEF\xBF\xBD[2J");
    // A large song in hand moves too.
    BackupProgress large = ProgressOf(3, 268, 5 << 20, uint64_t{4400} << 20, 0, "Live.m4a");
    large.fileBytesDone = uint64_t{120} << 20;
    large.fileBytes = uint64_t{300} << 20;
    // The song count and the total stay where they are while one large file is copied, so the
    // file's own 120 of 300 MB follow its name.
    EXPECT_EQ(BackupProgressText(large), "バックアップ中: 3 / 268 曲  5 / 4400 MB  0.0 MB/s  Live.m4a (120 / 300 MB)");
}

// Raises real signals inside the test process. The first sets the abort flag of the stage at work,
// which the search reads between songs; the count carries over to the next stage, where a second
// signal sets the abandon flag as well.
TEST(StopSignals, EachSignalStopsTheWorkAndASecondAbandons)
{
    TempDir dir;
    // Four songs, so two are still unread when the signal comes with the second.
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"})
        dir.Write(std::string("m/") + name, mp3::Song("t", "a", "b", "g"));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Sends the signal from within the search, so it arrives at a known song and needs no
        // timing. raise returns after the handler has run, so the flag is set before the search
        // goes on.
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
        // Declared after the list, so it is destroyed first, while the flag it watches still
        // exists. A new one for each signal starts its count at zero.
        StopSignals signals;
        signals.Watch(list.m_bAbort);
        list.Search(dir.Path() + "/m", &listener);
        EXPECT_EQ(list.m_bAbort.load(), 1) << signal;
        // The song at which the signal came is kept, and no further one is added.
        EXPECT_EQ(list.GetCount(), 2) << signal;

        // A signal that came before the next stage began reaches it at once;
        // a second one also gives up the copy in hand.
        std::atomic<int32_t> abort{0}, abandon{0};
        // Watching a new flag must pass on the signal already counted. Otherwise a Ctrl-C between
        // the scan and the copying would be lost.
        signals.Watch(abort, &abandon);
        EXPECT_EQ(abort.load(), 1);
        // One signal only asks for a stop: the copy in hand may still finish.
        EXPECT_EQ(abandon.load(), 0);
        std::raise(signal);
        EXPECT_EQ(abandon.load(), 1);
        // One signal from the search and one from the line above. The count belongs to the object,
        // not to the flags it watches.
        EXPECT_EQ(signals.Count(), 2);
    }
}

// Runs the built program over a small tree with one file for each kind of trouble, and has Python
// read the JSON. A separate reader catches wrong escaping and invalid UTF-8, which a search in the
// text would miss.
TEST(CliProgram, ScanJsonOfRealFiles)
{
    TempDir dir;
    dir.Write("music/F00/AAAA.mp3", mp3::Song("ソニー", "Artist \"Q\"", "アルバム", "Rock", 20));
    // The title is given as Shift_JIS bytes under encoding byte 0, which formally means Latin-1;
    // the check expects it to be read as ソニー. The Xing header names 1000 frames, and at 1152
    // samples a frame and 44100 Hz that is 26.1 seconds, the 26 in the check.
    dir.Write("music/F01/BBBB.mp3", mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "\x83\x5C\x83\x6A\x81\x5B")))
                                        + mp3::XingFrame({}, "Xing", 1000, 0) + mp3::Frames(5));
    // A song of the genre Podcast is left out: the check's list of names does not have it.
    dir.Write("music/F01/podcast.mp3", mp3::Song("Ep", "Host", "Show", "Podcast"));
    // Not audio at all, yet still listed, with its 4 bytes and zero or empty values for the rest.
    dir.Write("music/F02/junk.mp3", "junk");
    // A name that is not valid UTF-8. FF occurs in no UTF-8 text, so it takes the pathBytes route
    // in the output.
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
                  "track", "disc", "year", "albumArtist", "compilation", "titleSort", "artistSort", "albumSort",
                  "albumArtistSort", "rating", "playCount", "lastPlayed", "dateAdded", "playlists"}
assert (a["rating"], a["playCount"], a["lastPlayed"], a["dateAdded"], a["playlists"]) == (0, 0, "", "", []), a
assert (a["albumArtist"], a["compilation"], a["artistSort"]) == ("", False, ""), a
assert (a["track"], a["disc"], a["year"]) == (0, 0, 0), a
assert (a["format"], b["format"], j["format"]) == ("mp3", "mp3", "unknown"), (a, b, j)
d = by_name["DDDD.m4a"]
assert (d["title"], d["artist"], d["genre"], d["format"], d["bitrate"], d["duration"]) == ("群青", "YOASOBI", "J-Pop", "aac", 128, 3), d
# A path that is not UTF-8 also comes as its bytes, which open the file.
import base64, os
bad = by_name["bad\ufffdname.mp3"]
assert os.path.basename(base64.b64decode(bad["pathBytes"])) == b"bad\xffname.mp3", bad
assert os.path.isfile(base64.b64decode(bad["pathBytes"])), bad
assert [s for s in songs if "pathBytes" in s] == [bad], songs
print("ok")
)");
    // The output goes through a file, so the shell does not have to carry it as an argument.
    const std::string json = dir.Write("scan.json", scan.out);
    // With stderr included, a failed assertion's traceback ends up in checked.out, and the
    // comparison below prints it.
    const Result checked = RunShell("/usr/bin/python3 " + Quote(check) + " < " + Quote(json), true);
    EXPECT_EQ(checked.out, "ok\n") << scan.out;

    // The plain form lists the same songs under a header.
    const Result plain = RunCli("scan " + Quote(root));
    EXPECT_EQ(plain.status, 0);
    // A header, five songs and the total make 7 lines. The podcast is missing here too.
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 7); // and the total
    EXPECT_NE(plain.out.find("ソニー"), std::string::npos);
}

// Filters are tried on a scan, where they are cheap to check, and then once on a backup, which
// must choose the same way.
TEST(CliProgram, OnlyPicksSongsByTheirTags)
{
    // Writes a tag frame by frame. Encoding byte 3 marks the texts as UTF-8, so Japanese titles
    // are not left to a guess.
    const auto song = [](const char* title, const char* artist, const char* genre, const char* year) {
        mp3::Bytes frames = mp3::Frame23("TIT2", mp3::TextBody(3, title)) + mp3::Frame23("TPE1", mp3::TextBody(3, artist))
            + mp3::Frame23("TCON", mp3::TextBody(3, genre));
        // An empty year leaves the frame out altogether, so the song has no year rather than an
        // empty one. Song D relies on this for the "year=" row.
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
    // The filters hold their own quotes because they go into the shell line as they are. Without
    // them the shell could expand * and ? or the set [89] before the program sees them.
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
        // Asks for the names in a fixed order, so the result is sorted whatever order the scan
        // lists the songs in.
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

    // An unknown field, a pattern without =, an unclosed set, and --only with just the root after
    // it. Each is a usage error, status 2, and not an empty result.
    for (const char* bad : {"--only bogus=x", "--only title", "--only 'title=[abc'", "--only"}) {
        const Result usage = RunCli(std::string("scan ") + bad + " " + root, true);
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_NE(usage.out.find("--only"), std::string::npos) << usage.out;
    }
}

// CPU time the process has used, in clock ticks (user and system).
long CpuTicks(pid_t pid)
{
    // Linux keeps a process's counters in one line of /proc/<pid>/stat.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields 14 and 15, counted after the command name's closing parenthesis.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // The command name is the second field and may itself hold blanks or parentheses, so counting
    // starts behind its last parenthesis, with field 3. Fields 14 and 15 are the user and the
    // system time, which are added up.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stol(field);
    return ticks;
}

// Whether the process has a handler of its own for SIGTERM.
bool CatchesSigterm(pid_t pid)
{
    // The SigCgt line of /proc/<pid>/status is a hexadecimal mask of the signals with a handler,
    // with signal n at bit n - 1. SIGTERM is 15, so its bit is 14, or 0x4000.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    // Also the answer when the process is gone and the file cannot be opened, so a loop on this
    // function has to check for the end of the process as well.
    return false;
}

// Two parts: a pattern with many stars must finish quickly through the whole program, and one run
// that would take far too long must give way to SIGTERM in the middle of a match, not just between
// songs.
TEST(CliProgram, OnlyOnLongTitlesIsQuickAndStopsOnSignal)
{
    TempDir dir;
    // As long as a tag's text may be (64 KiB with its encoding byte).
    const std::string title(64 * 1024 - 2, 'a');
    dir.Write("m/A.mp3", mp3::Song(title, "Band", "Album", "Rock"));
    dir.Write("m/B.mp3", mp3::Song(title + "b", "Band", "Album", "Rock"));
    const std::string root = dir.Path() + "/m";
    // Both titles are a long row of a, and only B's ends in b. For A the matcher has to find out
    // that no split works.
    const Result quick = RunCli("scan --json --only 'title=*a*a*a*a*b' " + Quote(root));
    EXPECT_EQ(quick.status, 0);
    EXPECT_EQ(quick.out.find("/A.mp3"), std::string::npos) << quick.out;
    EXPECT_NE(quick.out.find("/B.mp3"), std::string::npos) << quick.out;

    // Patterns that take text × pattern steps each, many minutes in all: a
    // SIGTERM while they are matched ends the run at once, listing no song
    // not yet found to match.
    std::vector<std::string> args = {MERROWBY_CLI, "scan", "--json"};
    // No title holds a c, so none of these can match, and since several patterns for one field are
    // alternatives, a song is refused only after all 15 have failed. One pattern on one title
    // takes about 65534 × 32768 steps, two billion. The lengths differ by one, so no two patterns
    // are the same.
    for (int i = 0; i < 15; ++i)
        args.push_back("--only=title=*" + std::string(32 * 1024 + i, 'a') + "c");
    args.push_back(root);
    // argv points into the strings of args, so args must not change or go away before the process
    // has been started.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // The argument list ends with a null pointer.
    argv.push_back(nullptr);
    const std::string report = dir.Path() + "/report.json";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes to a file, so the test can read it afterwards and need not empty a
    // pipe while it waits.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // Started directly and not through a shell: pid is then the program itself, and the signal
    // reaches it and no shell in between.
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Once the run takes signals, the search of two files takes no time: a
    // third of a second of work more means the patterns are being matched.
    int status = 0;
    pid_t ended = 0;
    // A SIGTERM sent before the handler is in place would end the process the default way, with no
    // report. waitpid with WNOHANG returns 0 while the child runs, so the loop also ends if the
    // child does.
    while (!CatchesSigterm(pid) && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long from = CpuTicks(pid);
    // Counts processor time, not time on the clock, so a busy machine that has not let the child
    // run yet does not look like progress. At 100 ticks a second, a third is 33 ticks.
    while (CpuTicks(pid) < from + ::sysconf(_SC_CLK_TCK) / 3 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ended, 0) << "the scan ended before it could be stopped";
    ::kill(pid, SIGTERM);
    // Looks every 100 ms, at most 300 times, so it waits about 30 seconds before it gives up.
    for (int waited = 0; waited < 300 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A run that would not stop is killed and waited for, so it does not go on using a processor
    // after the test.
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "SIGTERM did not stop the matching";
    }
    // An exit of its own and not a death by signal, which proves that the handler took it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // Even a stopped scan prints complete JSON. An empty array means that neither song was listed
    // just because its match had been cut short.
    EXPECT_EQ(ReadAll(report), "[]\n");
}

// Scripts go by these numbers: 0 for success, 1 when the work could not all be done, 2 for a wrong
// command line or a root that cannot be read. The messages must also name the word or path at
// fault.
TEST(CliProgram, ExitStatuses)
{
    const Result missing = RunCli("scan --json /nonexistent/root", true);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("/nonexistent/root"), std::string::npos) << missing.out;

    const Result usage = RunCli("scan --bogus /m", true);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.out.find("--bogus"), std::string::npos) << usage.out;

    // No command at all is a usage error, while asking for help is a success.
    EXPECT_EQ(RunCli("").status, 2);
    EXPECT_EQ(RunCli("--help").status, 0);
    // Every option and exit status is told; a command's help tells its own.
    const Result help = RunCli("--help");
    // A list to extend with each new option or placeholder, so that none is left out of the help.
    for (const char* told : {"device", "scan", "backup", "verify", "--json", "--device", "--only", "--by", "--same-folder",
                             "--name-by-title", "--template", "--overwrite", "--verify", "--dry-run", "{title}",
                             "{artist}", "{album}", "{genre}", "{year}", "{track}", "{disc}", "{name}", "{track:02}",
                             "130"})
        EXPECT_NE(help.out.find(told), std::string::npos) << told;
    const Result scanHelp = RunCli("scan --help");
    EXPECT_EQ(scanHelp.status, 0);
    EXPECT_NE(scanHelp.out.find("--only"), std::string::npos);
    // The two blanks after the name are how an option's own line looks. The help of scan may
    // mention --overwrite in a sentence, but must not offer it.
    EXPECT_EQ(scanHelp.out.find("--overwrite  "), std::string::npos);
    const Result verifyHelp = RunCli("verify --help");
    EXPECT_EQ(verifyHelp.status, 0);
    EXPECT_NE(verifyHelp.out.find("--json"), std::string::npos);
    EXPECT_EQ(verifyHelp.out.find("--only FIELD=PATTERN  "), std::string::npos);
    const Result version = RunCli("--version");
    EXPECT_EQ(version.status, 0);
    // rfind from position 0 can match at the very start only, so this means "begins with" and
    // leaves the version number open.
    EXPECT_EQ(version.out.rfind("merrowby-cli ", 0), 0u);

    // Whatever this machine has plugged in, device answers found or not found.
    const Result device = RunCli("device", true);
    // Status 1 counts only together with the exact message, so a crash or another error is not
    // taken for "no device". stderr is included because the message may go there.
    EXPECT_TRUE(device.status == 0 || (device.status == 1 && device.out == "merrowby-cli: iPodが見つかりません\n"))
        << device.out;
}

namespace fs = std::filesystem;

// The summary's colons stand in one column, one blank on either side.
void ExpectAlignedSummary(const std::string& out)
{
    // Collects the column of each summary line's colon. A correct summary leaves one value in the
    // set.
    std::set<size_t> columns;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(" : ");
        // Leaves out lines that are not part of the table: indented details, lines without a
        // colon, the notice of a stopped run and the plan lines with an arrow, whose lengths vary
        // freely.
        if (line.starts_with(" ") || colon == std::string::npos || line.starts_with("中断") || line.find(" -> ") != std::string::npos)
            continue;
        // In cells, because the captions are Japanese and are padded by width.
        columns.insert(DisplayWidth(line.substr(0, colon)));
        // A second blank after the colon would mean a value with padding of its own.
        EXPECT_NE(line[colon + 3], ' ') << line;
    }
    // An output without any summary leaves the set empty and fails here as well.
    EXPECT_EQ(columns.size(), 1u) << out;
}

// Songs copied under another name because the drive refused theirs are
// counted as copied and each listed: a line of the plain result, and under
// "renamed" in --json with the song, its copy and its source (a path that is
// no UTF-8 with its bytes too, as elsewhere).
TEST(BackupReport, RenamedSongsAreListed)
{
    // The result is filled in by hand, since a drive that refuses names is hard to come by in a
    // test. The songs are real files, read with Analyse, because the report takes title, artist
    // and source path from them.
    TempDir dir;
    CSongInfo yoru;
    yoru.SetFilePath(dir.Write("music/F00/AAAA.mp3", mp3::Song("夜に駆ける", "YOASOBI", "THE BOOK", "J-Pop")));
    CSongInfo lemon;
    lemon.SetFilePath(dir.Write("music/F01/B\xff.mp3", mp3::Song("Lemon", "米津玄師", "STRAY SHEEP", "J-Pop")));
    ASSERT_EQ(yoru.Analyse(), 1);
    ASSERT_EQ(lemon.Analyse(), 1);
    BackupResult result;
    result.copied = 2;
    // An entry holds the song, the path it got and the path that was refused. Text and JSON name
    // the path it got. The result points to the songs, which are declared before it and so outlive
    // it.
    result.renamed = {{&yoru, "/d/YOASOBI/AAAA.mp3", "/d/YOASOBI/夜に駆ける.mp3"},
                      {&lemon, "/d/_ [0123abcd]/Lemon.mp3", "/d/米津玄師/Lemon.mp3"}};
    const std::vector<CSongInfo*> songs = {&yoru, &lemon};

    const std::string text = FormatResultText(result, songs, nullptr, false, std::nullopt);
    // A renamed song is a copied one, so both are in the count of 2 and neither is a failure.
    EXPECT_NE(text.find("コピーした曲数(サイズ)   : 2"), std::string::npos) << text;
    EXPECT_NE(text.find("\nコピー先が受け付けない名前だったので、別の名前でコピーしました : /d/YOASOBI/AAAA.mp3\n"
                        "コピー先が受け付けない名前だったので、別の名前でコピーしました : /d/_ [0123abcd]/Lemon.mp3\n"),
              std::string::npos)
        << text;

    // Python gets the two source paths and the JSON of an empty result as arguments. It turns
    // bytes that are not UTF-8 into surrogates in its arguments, and surrogateescape turns them
    // back, so the comparison is byte for byte.
    const std::string check = dir.Write("check.py", R"(
import base64, json, sys
r = json.loads(sys.stdin.read())
assert r["copied"] == 2, r
yoru, lemon = r["renamed"]
assert yoru == {"title": "夜に駆ける", "artist": "YOASOBI", "path": "/d/YOASOBI/AAAA.mp3", "source": sys.argv[1]}, yoru
assert lemon["title"] == "Lemon" and lemon["artist"] == "米津玄師" and lemon["path"] == "/d/_ [0123abcd]/Lemon.mp3", lemon
assert base64.b64decode(lemon["sourceBytes"]) == sys.argv[2].encode("utf-8", "surrogateescape"), lemon
r = json.loads(sys.argv[3])
assert r["renamed"] == [], r
print("ok")
)");
    const std::string json = dir.Write("result.json", FormatResultJson(result, songs, nullptr, false, {}, std::nullopt));
    // With nothing renamed the key is still there with an empty list, so a reader need not test
    // for it.
    const std::string none = FormatResultJson(BackupResult{}, {}, nullptr, false, {}, std::nullopt);
    EXPECT_EQ(RunShell("/usr/bin/python3 " + Quote(check) + " " + Quote(yoru.GetFilePath()) + " " +
                           Quote(lemon.GetFilePath()) + " " + Quote(none) + " < " + Quote(json),
                       true)
                  .out,
              "ok\n")
        << ReadAll(json);
}

// A changed copy kept is named with the copy its song got instead, in the
// plain result and beside "changedCopies" in --json (null: the song got none).
TEST(BackupReport, ChangedCopiesNameTheSongsNewCopy)
{
    BackupResult result;
    // Each entry is the copy that was kept and the new copy of its song. The second one has an
    // empty path: its song got no new copy.
    result.changedCopies = {{"/d/A/DFMT.mp3", "/d/A/DFMT (2).mp3"}, {"/d/B/KEEP.mp3", ""}};
    const std::string text = FormatResultText(result, {}, nullptr, false, std::nullopt);
    // The bracket with the new copy is left out altogether when there is none, so the second line
    // ends with its path.
    EXPECT_NE(text.find("\nコピーの後に変更されていたので残しました : /d/A/DFMT.mp3 (新しいコピー : /d/A/DFMT (2).mp3)\n"
                        "コピーの後に変更されていたので残しました : /d/B/KEEP.mp3\n"),
              std::string::npos)
        << text;
    const std::string json = FormatResultJson(result, {}, nullptr, false, {}, std::nullopt);
    // "changedCopies" stays a plain list of paths, and the pairs have a key of their own beside
    // it, in the same order. A missing new copy is null here and not an empty string.
    EXPECT_NE(json.find("\"changedCopies\": [\"/d/A/DFMT.mp3\", \"/d/B/KEEP.mp3\"], \"changedCopiesKept\": ["
                        "{\"path\": \"/d/A/DFMT.mp3\", \"newCopy\": \"/d/A/DFMT (2).mp3\"}, "
                        "{\"path\": \"/d/B/KEEP.mp3\", \"newCopy\": null}]"),
              std::string::npos)
        << json;
}

// Takes one destination through a plan, a first run with a failure, a second run without one, and
// then a flat copy elsewhere. Each step builds on what the one before left behind, so their order
// matters.
TEST(CliProgram, BackupCountsFailuresAndRuns)
{
    TempDir dir;
    // This song and the next have the same artist and title but different lengths. Named by title
    // they want the same file, and one of them has to become "Intro (2).mp3".
    dir.Write("music/F00/AAAA.mp3", mp3::Song("Intro", "Band", "Album", "Rock", 30));
    dir.Write("music/F01/BBBB.mp3", mp3::Song("Intro", "Band", "Album", "Rock", 40));
    // Without an artist the song goes to the folder その他.
    dir.Write("music/F01/CCCC.mp3", mp3::Song("Solo", "", "Album", "Rock", 10));
    ASSERT_EQ(::mkfifo((dir.Path() + "/music/F02.mp3").c_str(), 0600), 0); // listed, but cannot be copied
    const std::string root = Quote(dir.Path() + "/music");
    const std::string dest = dir.Path() + "/dst";
    fs::create_directory(dest);

    const Result dry = RunCli("backup --dry-run --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(dry.status, 1); // the FIFO would fail
    EXPECT_NE(dry.out.find(dest + "/Band/Intro (2).mp3"), std::string::npos) << dry.out;
    ExpectAlignedSummary(dry.out);
    // A dry run must not leave even a folder or a catalogue.
    EXPECT_TRUE(fs::is_empty(dest));

    const Result first = RunCli("backup --json --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(first.status, 1);
    // The failure is compared as a whole, reason included. The three songs have 30 + 40 + 10 = 80
    // frames, and the size must be above 80 × 417 bytes because their tags come on top.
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

    // With the FIFO gone nothing is left to fail, so the next run can show status 0.
    fs::remove(dir.Path() + "/music/F02.mp3");
    const Result second = RunCli("backup --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(second.status, 0);
    // All three are recognised, also the one with the number in its name. Otherwise each run would
    // add another "(3)", "(4)" and so on.
    EXPECT_NE(second.out.find("コピー先に存在した曲数   : 3"), std::string::npos) << second.out;

    const std::string flat = dir.Path() + "/flat";
    // --by has no effect beside --same-folder and draws a warning, but the run still succeeds with
    // status 0.
    const Result same = RunCli("backup --same-folder --by album " + root + " " + Quote(flat));
    EXPECT_EQ(same.status, 0);
    EXPECT_TRUE(fs::exists(flat + "/AAAA.mp3") && fs::exists(flat + "/BBBB.mp3") && fs::exists(flat + "/CCCC.mp3"));
}

// The same template is used for a plan, a copy, a repeat and a run without --verify, so the paths
// and counts of the four can be compared.
TEST(CliProgram, TemplateDryRunAndVerifiedCounts)
{
    TempDir dir;
    const auto numbered = [](const char* track) { return mp3::Frame23("TRCK", mp3::TextBody(0, track)); };
    // The track tag is "3/12". Only the number before the slash is used, and {track:02} makes it
    // 03.
    dir.Write("music/F00/AAAA.mp3", mp3::Song("Lemon", "米津玄師", "STRAY SHEEP", "J-Pop", 30, numbered("3/12")));
    // Each value is a trap for a path: the title's slash would open a folder and becomes a_b, the
    // artist ".." would climb out of the destination and becomes __, and the empty album becomes
    // その他.
    dir.Write("music/F01/BBBB.mp3", mp3::Song("a/b", "..", "", "J-Pop", 20, numbered("11")));
    const std::string root = Quote(dir.Path() + "/music");
    const std::string dest = dir.Path() + "/dst";
    // In quotes, since the template holds a blank. The blanks at both ends part it from the words
    // it is joined to.
    const std::string shape = " --template '{artist}/{album}/{track:02} {title}' ";

    // The plan shows the template's paths and makes nothing.
    const Result dry = RunCli("backup --dry-run --verify" + shape + root + " " + Quote(dest));
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find(dest + "/米津玄師/STRAY SHEEP/03 Lemon.mp3\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(dest + "/__/その他/11 a_b.mp3\n"), std::string::npos) << dry.out;
    // The plan counts the songs that a real run would verify, so its summary has the same lines.
    EXPECT_NE(dry.out.find("検証した曲数             : 2\n"), std::string::npos) << dry.out;
    ExpectAlignedSummary(dry.out);
    // The destination did not exist before the plan and must not exist after it.
    EXPECT_FALSE(fs::exists(dest));

    const Result first = RunCli("backup --json --verify" + shape + root + " " + Quote(dest));
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("\"copied\": 2, \"present\": 0, \"failed\": 0, \"verified\": 2,"), std::string::npos)
        << first.out;
    EXPECT_TRUE(fs::exists(dest + "/米津玄師/STRAY SHEEP/03 Lemon.mp3"));
    // Nothing is copied the second time, but the two copies already there are still verified.
    const Result second = RunCli("backup --json --verify" + shape + root + " " + Quote(dest));
    EXPECT_NE(second.out.find("\"copied\": 0, \"present\": 2, \"failed\": 0, \"verified\": 2,"), std::string::npos)
        << second.out;
    // Without --verify nothing is said of verifying.
    const Result plain = RunCli("backup" + shape + root + " " + Quote(dest));
    EXPECT_EQ(plain.out.find("検証"), std::string::npos) << plain.out;
}

// The songs of a folder that cannot be had are one line of plain output,
// naming the folder and their number; JSON keeps one entry a song. Both list
// the failures in the songs' order, as scan lists them.
TEST(CliProgram, FailuresOfOneFolderAreOneLineInSongOrder)
{
    TempDir dir;
    // Five songs from five source folders that share one artist, so all of them want the same
    // destination folder, Band.
    for (int i = 0; i < 5; ++i)
        dir.Write("music/F" + std::to_string(i) + "/B" + std::to_string(i) + ".mp3",
                  mp3::Song("Band song " + std::to_string(i), "Band", "Album", "Rock", 3));
    // The one song that can be copied. It must stay out of the list of failures.
    dir.Write("music/F5/S.mp3", mp3::Song("Solo", "Other", "Album", "Rock", 3));
    // Two songs that fail on their own, for one reason: a line each.
    for (const char* fifo : {"/music/F6/X.mp3", "/music/F7/Y\xFF.mp3"}) {
        fs::create_directories(fs::path(dir.Path() + fifo).parent_path());
        ASSERT_EQ(::mkfifo((dir.Path() + fifo).c_str(), 0600), 0);
    }
    const std::string dest = dir.Path() + "/dst";
    // A regular file under that name keeps the folder from being made, so the five songs fail
    // together for one reason.
    dir.Write("dst/Band", "a file where the group folder goes");
    const std::string root = Quote(dir.Path() + "/music");

    const Result scan = RunCli("scan --json " + root);
    // The "path" values of JSON output, in order (these paths hold no quote).
    const auto Paths = [](const std::string& json) {
        std::vector<std::string> paths;
        // The closing quote is part of the key, so "pathBytes" is not mistaken for it.
        constexpr std::string_view key = "\"path\": \"";
        for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
            const size_t start = at + key.size();
            paths.push_back(json.substr(start, json.find('"', start) - start));
        }
        return paths;
    };
    // The expected order is taken from the scan and not written down here, as the order of the
    // folders is up to the file system.
    std::vector<std::string> failing; // in song order
    for (const std::string& path : Paths(scan.out))
        if (path.find("/S.mp3") == std::string::npos)
            failing.push_back(path);
    // Five songs of the blocked folder and the two FIFOs.
    ASSERT_EQ(failing.size(), 7u) << scan.out;

    const Result json = RunCli("backup --json " + root + " " + Quote(dest));
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(Paths(json.out), failing) << json.out;
    // The path that is not UTF-8 comes as its bytes too.
    EXPECT_NE(json.out.find("\"pathBytes\": \"" + Base64(dir.Path() + "/music/F7/Y\xFF.mp3") + "\""), std::string::npos)
        << json.out;
    // First and last occurrence are the same place, so just one failure carries its bytes.
    EXPECT_EQ(json.out.find("pathBytes"), json.out.rfind("pathBytes")) << json.out;

    const Result plain = RunCli("backup " + root + " " + Quote(dest));
    EXPECT_EQ(plain.status, 1);
    // Builds the expected lines from the same order: each FIFO by its path, and the blocked folder
    // once, at the place of its first song.
    std::vector<std::string> expected;
    const std::string folderLine = "フォルダ " + dest + "/Band (5 曲) : ";
    for (const std::string& path : failing)
        if (path.find("/B") == std::string::npos)
            expected.push_back(path);
        else if (std::ranges::find(expected, folderLine) == expected.end())
            expected.push_back(folderLine);
    std::vector<std::string> lines;
    // Reads from the caption of the failures on. The first getline drops the caption's own line.
    std::istringstream out(plain.out.substr(plain.out.find("コピーに失敗した曲数")));
    std::string line;
    std::getline(out, line);
    while (std::getline(out, line)) {
        // Each line after the count must be an indented failure line, so this also fails when
        // something else is printed at the end.
        ASSERT_TRUE(line.starts_with("  ")) << plain.out;
        const size_t open = line.find(" ( ");
        // A folder line is cut to the length of the expected text, which leaves out the reason.
        // For a song the path between " ( " and " ) : " is taken. What is left can be compared
        // with the list above.
        lines.push_back(line.starts_with("  フォルダ ") ? line.substr(2, folderLine.size())
                                                        : line.substr(open + 3, line.find(" ) : ") - open - 3));
    }
    EXPECT_EQ(lines, expected) << plain.out;
}

// A file system out of inodes: the dry run promises only the copies that
// find one, as the real run makes them (a tmpfs of few inodes, where the
// machine lets the test mount one).
TEST(CliProgram, DryRunCountsFreeInodes)
{
    TempDir dir;
    // Eight songs for the five inodes that remain, so some must fail in either layout.
    for (int i = 0; i < 8; ++i)
        dir.Write("music/S" + std::to_string(i) + ".mp3", mp3::Song("Song " + std::to_string(i), "Band", "Album", "Rock", 3));
    const std::string root = Quote(dir.Path() + "/music");
    const std::string dest = dir.Path() + "/small";
    fs::create_directory(dest);
    // Seven inodes: the root folder's, the catalogue's, and five for copies and folders.
    if (::mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=4m,nr_inodes=7") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    // Takes the mount away on each way out of the test, also after a failed assertion. It is
    // declared after dir and so runs before the temporary directory is removed. MNT_DETACH lets it
    // succeed even if something still uses the mount.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dest};

    // Reduces a result to "copied;present;failed". Output without the counts comes back whole, so
    // a failed comparison shows what was printed.
    const auto counts = [](const std::string& json) {
        std::smatch match;
        return std::regex_search(json, match, std::regex("\"copied\": ([0-9]+), \"present\": ([0-9]+), \"failed\": ([0-9]+)"))
            ? match.str(1) + ";" + match.str(2) + ";" + match.str(3) : json;
    };
    // Both layouts, because a folder for the artist uses up an inode too, and the dry run has to
    // count it.
    for (const char* shape : {"--same-folder", "--by artist"}) {
        SCOPED_TRACE(shape);
        // The plan comes before the real run, while both still find the same free inodes.
        const Result dry = RunCli(std::string("backup --json --dry-run ") + shape + " " + root + " " + Quote(dest));
        EXPECT_EQ(dry.status, 1) << dry.out;
        EXPECT_NE(dry.out.find("No space left on device"), std::string::npos) << dry.out;
        const Result real = RunCli(std::string("backup --json ") + shape + " " + root + " " + Quote(dest));
        EXPECT_EQ(real.status, dry.status) << real.out;
        EXPECT_EQ(counts(dry.out), counts(real.out)) << dry.out << real.out;
        // The counts would also agree if every song failed in both runs. At least one has to be
        // copied for the comparison to mean anything.
        EXPECT_NE(counts(real.out), "0;0;8") << real.out;
        // A fresh start for the next shape.
        for (const auto& entry : fs::directory_iterator(dest))
            fs::remove_all(entry.path());
    }
}

// A song of 4 GiB and more (a file with holes) keeps its whole size in the
// JSON, and in the bytes and MB a backup counts (a dry run, to write nothing).
TEST(CliProgram, SizesOfFourGibibytesAndMore)
{
    // Just above 2^32, which is 4294967296. A size kept in 32 bits would come out as 105032704.
    constexpr uint64_t kSize = 4'400'000'000;
    TempDir dir;
    const std::string song = dir.Write("music/F00/LONG.mp3", mp3::Song("Long", "Band", "Album", "Rock", 3));
    // Makes the file longer without writing: the new part is a hole that reads as zeros and takes
    // up next to no space.
    ASSERT_EQ(::truncate(song.c_str(), static_cast<off_t>(kSize)), 0);
    const std::string root = Quote(dir.Path() + "/music");
    const std::string dest = Quote(dir.Path() + "/dst");

    const Result scan = RunCli("scan --json " + root);
    EXPECT_NE(scan.out.find("\"size\": 4400000000,"), std::string::npos) << scan.out;
    const Result json = RunCli("backup --json --dry-run " + root + " " + dest);
    EXPECT_NE(json.out.find("\"copiedBytes\": 4400000000,"), std::string::npos) << json.out;
    const Result plain = RunCli("backup --dry-run " + root + " " + dest);
    // 4400000000 / 1048576 is 4196.2, shown as 4196.
    EXPECT_NE(plain.out.find(" 1 ( 4196MB )\n"), std::string::npos) << plain.out;
}

// Bytes a terminal would act on: C0 controls but the line ends, DEL, C1.
bool HasTerminalControls(const std::string& out)
{
    // Walks the bytes and not the characters, since the controls it looks for can be told from one
    // byte or two.
    for (size_t i = 0; i < out.size(); ++i) {
        // As a signed char, each byte of a Japanese character would be negative and so count as
        // below 0x20.
        const auto c = static_cast<unsigned char>(out[i]);
        // In UTF-8 the C1 controls are C2 80 to C2 9F. From C2 A0 on the characters can be
        // printed. A tab counts as a control here, since the output is expected to turn it into a
        // blank.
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
    // Each tag holds another kind: escape sequences, a line break, a tab, DEL and a C1 control.
    // The last literal is split because the 1 would otherwise be read as part of the hex escape.
    dir.Write("music/F00/AAAA.mp3", mp3::Song(title, "Band\x1b[31m", "Al\nbum", "Ro\tck\x7f\xC2\x9B" "1m", 10));
    const std::string root = Quote(dir.Path() + "/music");

    const Result plain = RunCli("scan " + root);
    EXPECT_EQ(plain.status, 0);
    EXPECT_FALSE(HasTerminalControls(plain.out)) << plain.out;
    // Header, song and total are 3 lines. The line break in the album would make a fourth if it
    // got through.
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 3) << plain.out; // and the total
    // The bell and the escape after it stand side by side and give two marks. The harmless rest of
    // each sequence stays readable.
    EXPECT_NE(plain.out.find("\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD[2JTitle"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Ro ck"), std::string::npos) << plain.out;

    // JSON escapes them as ever.
    const Result json = RunCli("scan --json " + root);
    // JSON can carry these characters as escapes, so the tag arrives complete there and nothing is
    // replaced.
    EXPECT_NE(json.out.find("\\u001b]0;owned\\u0007\\u001b[2JTitle"), std::string::npos) << json.out;

    // A failure line names the song by its title.
    const std::string dest = dir.Path() + "/dst";
    // The group folder's name has the escape made '_', as every name from a tag.
    dir.Write("dst/Band_[31m", "a file where the group folder goes");
    // The folder cannot be made, so the song fails and its title is printed by the backup's own
    // report, a different path through the code than the table of scan.
    const Result backup = RunCli("backup --name-by-title " + root + " " + Quote(dest));
    EXPECT_EQ(backup.status, 1);
    EXPECT_FALSE(HasTerminalControls(backup.out)) << backup.out;
    EXPECT_NE(backup.out.find("\xEF\xBF\xBD[2JTitle"), std::string::npos) << backup.out;
}

// Interrupts a real backup and compares each file it left with its source. A copy has to be either
// complete or absent, and the counts in the report have to agree with what lies on the disk.
TEST(CliProgram, CtrlCDuringBackupLeavesOnlyWholeCopies)
{
    TempDir dir;
    // Enough songs that the run is still busy when the signal comes. Song i lies in source folder
    // i % 20 and belongs to artist i % 7, so a copy's name is enough to find its source again.
    for (int i = 0; i < 400; ++i)
        dir.Write("music/F" + std::to_string(i % 20) + "/S" + std::to_string(i) + ".mp3",
                  mp3::Song("Song " + std::to_string(i), "Artist " + std::to_string(i % 7), "Album", "Rock", 300));
    const std::string dest = dir.Path() + "/dst";
    fs::create_directory(dest);

    // argv keeps pointers into these strings, so they are variables and not temporaries. No shell
    // is involved, and the paths need no quotes.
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
        // Leaves out the catalogue by the start of its name, as it is the program's own file and
        // not a copy.
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dest))
            n += entry.is_regular_file() && !entry.path().filename().string().starts_with(kCatalogueName) ? 1 : 0;
        return n;
    };
    int status = 0;
    pid_t ended = 0;
    // Checks each millisecond whether five files are there, and stops waiting if the backup ends
    // by itself.
    while (copies() < 5 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ended, 0) << "the backup ended before it could be interrupted";
    ::kill(pid, SIGINT);
    // Waits until the process has ended, so nothing is still being written when the folder is
    // read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 128 + 2, the usual status for a program stopped by SIGINT.
    EXPECT_EQ(WEXITSTATUS(status), 130);

    size_t whole = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.starts_with(kCatalogueName))
            continue;
        // A copy that was given up must not leave its temporary file behind.
        ASSERT_FALSE(name.starts_with(".merrowby-")) << "temporary file left: " << name;
        const std::string folder = entry.path().parent_path().filename().string(); // the artist
        ASSERT_TRUE(name.starts_with("S") && folder.starts_with("Artist ")) << name;
        // Takes off the S in front and ".mp3" at the end, five characters: S123.mp3 gives 123, and
        // 123 % 20 = 3 leads to F3/S123.mp3.
        const std::string index = name.substr(1, name.size() - 5);
        const std::string source = root + "/F" + std::to_string(std::stoi(index) % 20) + "/" + name;
        EXPECT_EQ(ReadAll(entry.path().string()), ReadAll(source)) << name;
        ++whole;
    }
    EXPECT_GE(whole, 5u);
    // With all 400 copied, the signal would have come too late to test anything.
    EXPECT_LT(whole, 400u);

    // The report says the run was stopped, and how many songs it left untried.
    const std::string json = ReadAll(report);
    // Gives -1 for a key that is missing, which none of the real counts can be.
    const auto number = [&](const std::string& key) {
        std::smatch match;
        return std::regex_search(json, match, std::regex("\"" + key + "\": ([0-9]+)")) ? std::stoi(match[1]) : -1;
    };
    EXPECT_NE(json.find("\"stopped\": true"), std::string::npos) << json;
    // The report counts just the copies that are really there.
    EXPECT_EQ(number("copied"), static_cast<int>(whole)) << json;
    // Each of the 400 songs is in exactly one of the four counts, so the untried ones are what the
    // other three leave.
    EXPECT_EQ(number("notTried"), 400 - number("copied") - number("present") - number("failed")) << json;
    EXPECT_GT(number("notTried"), 0) << json;
}

// A Western name in Latin-1 (an MP3 tagged by a desktop manager) and the same
// name in UTF-8 (an AAC song) are one artist; a Japanese ID3v1 trailer stays
// Japanese.
TEST(CliProgram, LegacyTextsMeetTheirUtf8Twins)
{
    TempDir dir;
    // E9 is é in Latin-1, but the same byte can also begin a character in Shift_JIS. The reader
    // has to pick the encoding that makes sense for the text.
    dir.Write("m/a.mp3", mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "Halo"))
                                         + mp3::Frame23("TPE1", mp3::TextBody(0, "Beyonc\xE9")))
                             + mp3::Frames(4));
    dir.Write("m/b.m4a", mp4::TaggedSong("Halo", "Beyoncé", "I Am... Sasha Fierce", "Pop"));
    // The bytes are 椎名 and 東京事変 in Shift_JIS. An ID3v1 tag has no field for its encoding, so here
    // too it must be worked out from the bytes.
    dir.Write("m/c.mp3", mp3::Frames(4) + mp3::Id3v1("\x92\xC5\x96\xBC", "\x93\x8C\x8B\x9E\x8E\x96\x95\xCF", ""));
    const std::string root = Quote(dir.Path() + "/m");
    // Gives the first letters of the files a filter lets through, in the fixed order a, b, c.
    const auto listed = [&](const std::string& only) {
        const Result scan = RunCli("scan --json --only " + Quote(only) + " " + root);
        EXPECT_EQ(scan.status, 0) << only;
        std::string names;
        for (const char* name : {"a.mp3", "b.m4a", "c.mp3"})
            if (scan.out.find(std::string("/") + name) != std::string::npos)
                names += name[0];
        return names;
    };
    // The filter is in UTF-8. It finds song a only if the Latin-1 name has been turned into the
    // same bytes as the one in song b.
    EXPECT_EQ(listed("artist=Beyoncé"), "ab");
    // Reading all old tags as Latin-1 would satisfy the line above but lose this song, so the two
    // checks belong together.
    EXPECT_EQ(listed("artist=東京事変"), "c");
    EXPECT_EQ(listed("title=椎名"), "c");
}

} // namespace
