// Names the backup makes from tag texts.
#include "backup/SafeNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

TEST(SafeNames, InvalidAndCleanedNames)
{
    const struct {
        std::string name;
        bool invalid;
        std::string clean;
    } cases[] = {
        {"Song", false, "Song"},
        {"a:b?c\"d*e<f>g|h\\i", false, "a_b_c_d_e_f_g_h_i"},
        {"a/b", true, "a_b"},
        {"AC/DC", true, "AC_DC"},
        {"../../x", true, ".._.._x"},
        {".", true, "_"},
        {"..", true, "__"},
        {"...", false, "___"},
        {std::string("a\0b", 3), true, "a_b"},
        {"a:ソ", false, "a_ソ"},   // the multi-byte character stays whole
        {".hidden", false, ".hidden"},
        // The program's own names are never made from tags.
        {".merrowby-abc", true, "_merrowby-abc"},
        {".MERROWBY-catalog.db", true, "_MERROWBY-catalog.db"},
        {".merrowby-0123456789abcdef.part", true, "_merrowby-0123456789abcdef.part"},
        {".merrowby", false, ".merrowby"},
        {"merrowby-abc", false, "merrowby-abc"},
        {"..merrowby-abc", false, "..merrowby-abc"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInvalidName(c.name), c.invalid) << c.name;
        EXPECT_EQ(CleanName(c.name), c.clean) << c.name;
    }
}

// On the file systems Windows uses, names are made as Windows can open them.
TEST(SafeNames, WindowsNames)
{
    const struct {
        const char* name;
        const char* windows;
    } cases[] = {
        {"Song", "Song"},
        {"Q: A?", "Q_ A_"},
        {"a*b<c>d|e\"f\\g/h", "a_b_c_d_e_f_g_h"},
        {"bell\a tab\t del\x7f", "bell_ tab_ del_"},
        {"trailing dot.", "trailing dot_"},
        {"trailing blank ", "trailing blank_"},
        {"dots..", "dots._"},
        {"...", "___"},
        {"CON", "_CON"},
        {"con", "_con"},
        {"Aux.txt", "_Aux.txt"},
        {"NUL .mp3", "_NUL .mp3"},
        {"com1", "_com1"},
        {"LPT9.x", "_LPT9.x"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {"Prn.", "Prn_"}, // no longer the device once its dot is gone
        {"夜に駆ける", "夜に駆ける"},
        {".merrowby-abc", "_merrowby-abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsName(c.name), c.windows) << c.name;
}

// The name of last resort: ASCII alone, an ordinary visible name, the same
// for the same name, and apart for names whose ASCII forms are alike.
TEST(SafeNames, AsciiNames)
{
    const struct {
        std::string name;
        std::string ascii; // before the mark, when one follows
        bool marked;
    } cases[] = {
        {"ABCD", "ABCD", false},
        {"Mr.Children (live) [2001] #1 & 'more'", "Mr.Children (live) [2001] #1 & 'more'", false},
        {"米津玄師", "_", true},
        {"Été à Paris", "_t_ _ Paris", true},
        {"YOASOBI 夜に駆ける", "YOASOBI _", true},
        {"a:b*c?\"d", "a_b_c_d", true},
        {"tab\there", "tab_here", true},
        {".hidden", "_hidden", true},
        {" blank", "_blank", true},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const std::string ascii = AsciiName(c.name);
        EXPECT_TRUE(std::ranges::all_of(ascii, [](char ch) { return ch >= 0x20 && ch < 0x7f; })) << ascii;
        EXPECT_EQ(ascii, AsciiName(c.name)) << c.name;
        if (!c.marked) {
            EXPECT_EQ(ascii, c.ascii);
            continue;
        }
        ASSERT_EQ(ascii.size(), c.ascii.size() + 11) << ascii;
        EXPECT_EQ(ascii.substr(0, c.ascii.size()), c.ascii);
        EXPECT_TRUE(ascii.substr(c.ascii.size(), 2) == " [" && ascii.back() == ']') << ascii;
        EXPECT_TRUE(std::ranges::all_of(ascii.substr(c.ascii.size() + 2, 8), [](char ch) {
            return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
        })) << ascii;
    }
    // Fixed for good: a later version that gave another name would not find
    // the folders earlier runs made.
    EXPECT_EQ(AsciiName("米津玄師"), "_ [d0c4e734]");
    // Names alike in ASCII stay apart.
    EXPECT_NE(AsciiName("東"), AsciiName("西"));
    EXPECT_NE(AsciiName("a:b"), AsciiName("a*b"));
    EXPECT_NE(AsciiName("a:b"), "a_b");
    // Room is left for what follows, the mark kept whole.
    const std::string longName = std::string(300, 'x') + "曲";
    EXPECT_EQ(AsciiName(longName, 4).size(), 251u);
    EXPECT_TRUE(AsciiName(longName, 4).ends_with("]"));
    EXPECT_EQ(AsciiName(std::string(300, 'x'), 4), std::string(251, 'x'));
}

TEST(SafeNames, CutsAndNumbers)
{
    EXPECT_EQ(CutAtCharBoundary("abc", 5), "abc");
    EXPECT_EQ(CutAtCharBoundary("ソニー", 5), "ソ");   // 3-byte characters
    EXPECT_EQ(CutAtCharBoundary("ソニー", 6), "ソニ");
    EXPECT_EQ(CutAtCharBoundary("ソニー", 2), "");

    EXPECT_EQ(NumberedName("Intro.mp3", 2, false), "Intro (2).mp3");
    EXPECT_EQ(NumberedName("SONG.MP3", 3, false), "SONG (3).MP3");
    EXPECT_EQ(NumberedName("noext", 2, false), "noext (2)");
    EXPECT_EQ(NumberedName(".mp3", 2, false), " (2).mp3");
    EXPECT_EQ(NumberedName("夜に駆ける.m4a", 2, false), "夜に駆ける (2).m4a");
    EXPECT_EQ(NumberedName("Book.M4B", 2, false), "Book (2).M4B");
    EXPECT_EQ(NumberedName("old.m4p", 3, false), "old (3).m4p");
    EXPECT_EQ(NumberedName("tape.m4v", 2, false), "tape.m4v (2)");
    std::string longName;
    for (int i = 0; i < 83; ++i)
        longName += "曲";
    longName += ".mp3"; // 249 + 4 bytes
    const std::string numbered = NumberedName(longName, 12, false);
    EXPECT_LE(numbered.size(), 255u);
    EXPECT_TRUE(numbered.ends_with("曲 (12).mp3")) << numbered;
}

std::string Times(std::string_view text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// The name limit is 255 bytes, or 255 UTF-16 units where Windows counts so:
// a character beyond U+FFFF takes two units, and no cut splits one.
TEST(SafeNames, NameLimitInBytesOrUtf16Units)
{
    struct Case {
        std::string text;
        size_t suffix;
        size_t bytes;   // kept of text, on other file systems
        size_t windows; // kept of text, on the drives Windows uses
    };
    const Case cases[] = {
        {Times("x", 300), 0, 255, 255},
        {Times("x", 300), 4, 251, 251},
        {Times("あ", 300), 0, 255, 765},
        {Times("あ", 300), 4, 249, 753},          // 83 or 251 characters
        {Times("𠮷", 200), 0, 252, 508},          // 63 or 127 characters
        {"ab" + Times("𠮷", 200), 0, 254, 506},   // 254 units: no half of a pair at the end
        {Times("ｱ", 255), 0, 255, 765},           // half-width kana: one unit, three bytes
        {"short", 4, 5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutName(c.text, c.suffix, false).size(), c.bytes) << c.text.substr(0, 12) << " +" << c.suffix;
        EXPECT_EQ(CutName(c.text, c.suffix, true).size(), c.windows) << c.text.substr(0, 12) << " +" << c.suffix;
    }
    // A numbered name keeps to the limit it is made for.
    const std::string numbered = NumberedName(Times("曲", 260) + ".mp3", 12, true);
    EXPECT_EQ(numbered, Times("曲", 255 - 9) + " (12).mp3");
}

// The drives Windows uses ignore letter case in every script.
TEST(SafeNames, FoldedNamesMatchAsWindowsMatches)
{
    const std::pair<std::string, std::string> same[] = {
        {"Intro.mp3", "INTRO.MP3"}, {"Ärger", "äRGER"},     {"ＡＢＣ", "ａｂｃ"},
        {"Σοφία", "ΣΟΦΊΑ"},        {"Москва", "МОСКВА"}, {"Ǆ", "ǆ"},
    };
    for (const auto& [a, b] : same)
        EXPECT_EQ(FoldedName(a), FoldedName(b)) << a << " / " << b;
    const std::pair<std::string, std::string> apart[] = {
        {"かな", "カナ"}, {"ｶﾅ", "カナ"}, {"a", "á"}, {"曲", "典"},
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(FoldedName(a), FoldedName(b)) << a << " / " << b;
    // Bytes that are no UTF-8 are kept as they are.
    EXPECT_EQ(FoldedName("A\xff\xfe" "B"), "a\xff\xfe" "b");
}

} // namespace
