// Templates: how a song's tags become the folders and the file name of its copy.
#include "Mp3Builder.h"
#include "TempDir.h"
#include "backup/PathTemplate.h"
#include "songs/CSongInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(PathTemplate, ParseNamesEveryFault)
{
    const struct {
        const char* text;
        const char* error; // a part of the message, "" when sound
    } cases[] = {
        {"{artist}/{album}/{track:02} {title}", ""},
        {"{name}", ""},
        {"{year} - {disc}-{track:3} {genre}", ""},
        {"Music/{artist}/..{title}..", ""}, // dots inside a name are a name
        {"", "値がありません"},
        {"{artist", "{ が閉じていません"},
        {"{artist}}", "} に対応する"},
        {"{composer}/{title}", "{composer}"},
        {"{Title}", "{Title}"}, // field names are lower case
        {"{}", "{}"},
        {"{title:02}", "{title:02}"}, // padding is for numbers
        {"{track:0}", "{track:0}"},
        {"{track:}", "{track:}"},
        {"{track:x2}", "{track:x2}"},
        {"{track:99}", "{track:99}"},
        {"/{title}", "空のフォルダ名"},
        {"{artist}/", "空のフォルダ名"},
        {"{artist}//{title}", "空のフォルダ名"},
        {"../{title}", ".."},
        {"{artist}/./{title}", "."},
    };
    for (const auto& c : cases) {
        // Read over a sound one: a fault leaves nothing of it.
        PathTemplate parsed;
        ASSERT_EQ(parsed.Parse("{title}"), "");
        const std::string error = parsed.Parse(c.text);
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_FALSE(parsed.Empty()) << c.text;
            EXPECT_EQ(parsed.Text(), c.text);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
            EXPECT_NE(error.find("--template"), std::string::npos) << error;
            EXPECT_TRUE(parsed.Empty()) << c.text;
            EXPECT_EQ(parsed.Text(), "") << c.text;
        }
    }
}

struct Tags {
    std::string title = "", artist = "", album = "", genre = "", track = "", disc = "", year = "", albumArtist = "";
};

std::unique_ptr<CSongInfo> SongOf(const TempDir& dir, const Tags& t, const std::string& file)
{
    mp3::Bytes frames;
    for (const auto& [id, text] : {std::pair{"TRCK", t.track}, {"TPOS", t.disc}, {"TYER", t.year}, {"TPE2", t.albumArtist}})
        if (!text.empty())
            frames += mp3::Frame23(id, mp3::TextBody(0, text));
    auto song = std::make_unique<CSongInfo>();
    song->SetFilePath(dir.Write(file, mp3::Song(t.title, t.artist, t.album, t.genre, 4, frames)));
    EXPECT_EQ(song->Analyse(), 1) << file;
    return song;
}

TEST(PathTemplate, ExpandsTagsIntoNames)
{
    std::string longTitle;
    for (int i = 0; i < 100; ++i)
        longTitle += "曲"; // 300 bytes
    std::string cutTitle;
    for (int i = 0; i < 83; ++i)
        cutTitle += "曲"; // 249 bytes: the most whole characters that leave room for ".mp3"
    const Tags full{"Lemon", "米津玄師", "STRAY SHEEP", "J-Pop", "3/12", "1/2", "2020"};
    const struct {
        const char* text;
        Tags tags;
        const char* file;
        std::vector<std::string> names;
    } cases[] = {
        {"{artist}/{album}/{track:02} {title}", full, "ABCD.mp3", {"米津玄師", "STRAY SHEEP", "03 Lemon"}},
        {"{genre}/{year}/{disc}-{track:03} {name}", full, "ABCD.mp3", {"J-Pop", "2020", "1-003 ABCD"}},
        {"{artist} - {title}", full, "ABCD.mp3", {"米津玄師 - Lemon"}},
        // Empty texts: その他 for the group fields, the file name for the title.
        {"{artist}/{album}/{genre}/{title}", {}, "WXYZ.mp3", {"その他", "その他", "その他", "WXYZ"}},
        // Unknown numbers are empty, padding or not; a folder left empty goes.
        {"{year}/{disc}/{track:02} {title}", {"Lemon"}, "ABCD.mp3", {"Lemon"}},
        {"{artist}/{year}", {"Lemon", "A"}, "ABCD.mp3", {"A", "ABCD"}},
        // Blanks at either end go, the ideographic space too; inside they stay.
        {"{artist}/ {title} ", {"\xE3\x80\x80 a  b \xE3\x80\x80", "  x  "}, "ABCD.mp3", {"x", "a  b"}},
        {"{artist}/{title}", {"T", "   "}, "ABCD.mp3", {"その他", "T"}},
        // Hostile texts are kept as they are: the backup cleans what cannot be a name.
        {"{artist}/{album}/{title}", {"../x", "a/b", ".."}, "ABCD.mp3", {"a/b", "..", "_./x"}},
        // Cut on a character boundary, leaving room for the extension.
        {"{title}", {longTitle}, "ABCD.mp3", {cutTitle}},
        {"{artist}/x", {"T", longTitle}, "ABCD.mp3", {longTitle.substr(0, 85 * 3), "x"}},
        // An empty field leaves none of the template's separators at either end.
        {"{disc}-{track:02} {title}", {"真夏の果実", "", "", "", "10"}, "ABCD.mp3", {"10 真夏の果実"}},
        {"{track:02}. {title}", {"Lemon"}, "ABCD.mp3", {"Lemon"}},
        {"{artist} - {year}/{year}_{disc}.{track}", {"Lemon", "A"}, "ABCD.mp3", {"A", "ABCD"}},
        {"{year}\xE3\x80\x80-{title}-_ {disc}", {"Lemon"}, "ABCD.mp3", {"Lemon"}},
        {"{track} - {disc} - {title}", {"Lemon", "", "", "", "3"}, "ABCD.mp3", {"3 -  - Lemon"}}, // inside: kept
        {"x-{disc}", {"Lemon"}, "ABCD.mp3", {"x"}},
        // ... but never a tag's own text, nor a separator no empty field left.
        {"{disc}-{title}.", {"-Intro-", "", "", "", "", ""}, "ABCD.mp3", {"-Intro-."}},
        {"_{title}", {"Lemon"}, "ABCD.mp3", {"_Lemon"}},
        // Control characters of tags become '_', also where a file system would take them.
        {"{artist}/{title}", {"Bell\x07Ring\x1b[2J", "A\tB\x7f"}, "ABCD.mp3", {"A_B_", "Bell_Ring_[2J"}},
        // The album artist, else the artist, else その他.
        {"{albumartist}/{album}", {"T", "宇多田ヒカル", "Hits", "", "", "", "", "Various Artists"}, "ABCD.mp3",
         {"Various Artists", "Hits"}},
        {"{albumartist}/{title}", {"T", "宇多田ヒカル"}, "ABCD.mp3", {"宇多田ヒカル", "T"}},
        {"{albumartist}/{title}", {"T", " ", "", "", "", "", "", " "}, "ABCD.mp3", {"その他", "T"}},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        PathTemplate parsed;
        ASSERT_EQ(parsed.Parse(c.text), "") << c.text;
        const auto song = SongOf(dir, c.tags, std::to_string(n++) + "/" + c.file);
        EXPECT_EQ(parsed.Expand(*song, NameRules::Posix), c.names) << c.text;
    }
}

// A dangling separator goes and a control character becomes '_'.
TEST(PathTemplate, SeparatorsOfEmptyFieldsGoAndControlsBecomeUnderscores)
{
    TempDir dir;
    const auto song = SongOf(dir, {"Bell\x07Ring", "", "", "", "10"}, "ABCD.mp3");
    PathTemplate parsed;
    ASSERT_EQ(parsed.Parse("{disc}-{track:02} {title}"), "");
    EXPECT_EQ(parsed.Expand(*song, NameRules::Posix), std::vector<std::string>{"10 Bell_Ring"});
}

} // namespace
