// Conversions into UTF-8 narrow text.
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, LegacyBytesAreUtf8WhenValidElseCp932OrLatin1)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"Song", "Song"},
        {"", ""},
        {"日本語", "日本語"},                                // already UTF-8
        {"\x83\x5C\x83\x6A\x81\x5B", "ソニー"},             // CP932, 0x5C as a trail byte
        {"\x93\xFA\x96\x7B\x8C\xEA", "日本語"},             // CP932
        {"\x5C", "\\"},                                     // CP932 would not make it a yen sign
        {"\xB1\xB2\xB3", "ｱｲｳ"},                            // half-width katakana
        {"\x87\x40", "①"},                                  // NEC special characters
        {"\x83\x5C\x83\x6A\x83", "ソニ\xEF\xBF\xBD"},           // lead byte cut off at the end
        {"Beyonc\xE9", "Beyoncé"},                           // Latin-1
        {"Don\x92t \x93Stop\x94 \x96 \x80" "5", "Don’t “Stop” – €5"}, // Windows-1252 in 0x80-0x9F
        {"\xA0\x82\xA0", "\xEF\xBF\xBD" "あ"},              // undefined byte, then a character
        {"\xC0\xAF", "ﾀｯ"},                               // overlong UTF-8 is not UTF-8: CP932
    };
    for (const auto& c : cases)
        EXPECT_EQ(NarrowToUtf8(c.bytes), c.text) << c.bytes;
}

TEST(TextCodec, LegacyCodePages)
{
    // What Windows-1252 leaves undefined is no character, nor is a CP932
    // lead byte without its trail byte.
    EXPECT_EQ(DecodeLegacy("\x81\x8D\x8F\x90\x9D", LegacyCodePage::Latin1), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(DecodeLegacy("\x80\x9F\xA0\xFF", LegacyCodePage::Latin1), "€Ÿ\u00A0ÿ");
    EXPECT_EQ(DecodeLegacy("a\x83", LegacyCodePage::Cp932), "a\xEF\xBF\xBD");
    EXPECT_EQ(DecodeLegacy("a\x83", LegacyCodePage::Cp932, TextEnd::MayBeCut), "a");
    EXPECT_EQ(DecodeLegacy("\xFD\x80\xA0", LegacyCodePage::Cp932), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(DecodeLegacy("\xF0\x40\xFA\x40", LegacyCodePage::Cp932), "\uE000ⅰ");

    // The weighing: clear either way, or too short to tell.
    EXPECT_GE(Cp932Leaning("\x92\xC5\x96\xBC"), kClearLeaning);  // 椎名
    EXPECT_LE(Cp932Leaning("C\xE9u"), -kClearLeaning);             // Céu
    EXPECT_LE(Cp932Leaning("Bj\xF6rk"), -kClearLeaning);           // Björk
    EXPECT_GT(Cp932Leaning("\xB1"), -kClearLeaning);               // ｱ or ±
    EXPECT_LT(Cp932Leaning("\xB1"), kClearLeaning);
    // Full-width letters: two together are clear, one alone is not, and the
    // low quotes of German text around a word stay Latin-1.
    EXPECT_GE(Cp932Leaning("\x82\x74\x82\x60"), kClearLeaning);           // ＵＡ
    EXPECT_GE(Cp932Leaning("\x82\x77 \x82\x69"), kClearLeaning);          // Ｘ Ｊ
    EXPECT_LT(Cp932Leaning("\x82\x77"), kClearLeaning);                    // Ｘ or ‚w
    EXPECT_GT(Cp932Leaning("\x82\x77"), -kClearLeaning);
    EXPECT_LE(Cp932Leaning("Das \x82gut\x91 gemacht"), -kClearLeaning);     // Das ‚gut‘ gemacht
    // A lead byte a cut took its trail from does not count against CP932.
    EXPECT_GT(Cp932Leaning("\x83\x5C\x83", TextEnd::MayBeCut), Cp932Leaning("\x83\x5C\x83"));
}

TEST(TextCodec, Utf8Validation)
{
    EXPECT_TRUE(IsValidUtf8("plain ascii"));
    EXPECT_TRUE(IsValidUtf8("\xF0\x9D\x84\x9E"));      // U+1D11E
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));         // encoded surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));     // beyond U+10FFFF
    EXPECT_FALSE(IsValidUtf8("\xE3\x81"));             // cut short
    EXPECT_EQ(SanitizeUtf8("a\xFF" "b\xE3\x81"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextCodec, Utf16)
{
    const auto conv = [](std::string bytes, bool bigEndian) {
        return Utf16ToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bigEndian);
    };
    EXPECT_EQ(conv(std::string("A\0B\0C\0", 6), false), "ABC");
    EXPECT_EQ(conv(std::string("\0A\0B\0C", 6), true), "ABC");
    EXPECT_EQ(conv(std::string("\xBD\x30\xCB\x30\xFC\x30", 6), false), "ソニー");
    EXPECT_EQ(conv(std::string("A\0\0\0B\0", 6), false), "A");                       // stops at a zero unit
    EXPECT_EQ(conv(std::string("A\0B", 3), false), "AB");                            // odd last byte
    EXPECT_EQ(conv(std::string("\x34\xD8\x1E\xDD", 4), false), "\xF0\x9D\x84\x9E");  // surrogate pair
    EXPECT_EQ(conv(std::string("\x34\xD8" "A\0", 4), false), "\xEF\xBF\xBD" "A");    // lone high surrogate
    EXPECT_EQ(conv(std::string("\x1E\xDD", 2), false), "\xEF\xBF\xBD");              // lone low surrogate
    EXPECT_EQ(conv(std::string("\x34\xD8", 2), false), "\xEF\xBF\xBD");              // high surrogate at the end
}

} // namespace
