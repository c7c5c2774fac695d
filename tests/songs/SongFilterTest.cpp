// What the song pane's filter box lets through.
#include "songs/SongFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row pairs typed text with one song. Words match as parts of a field, so "dayth" would be
// found if "Yesterday" and "The Beatles" were simply run together; that row keeps the fields
// apart.
TEST(SongFilter, WordsMustAllStandInNameArtistOrAlbum)
{
    const struct {
        const char* what;
        std::string typed;
        std::string name, artist, album;
        // True when each typed word is found in some field, so text without words shows every
        // song.
        bool shown;
    } cases[] = {
        {"case", "yesterday", "Yesterday", "The Beatles", "Help!", true},
        {"typed case", "BEATLES", "Yesterday", "The Beatles", "Help!", true},
        {"full-width typed", "ｈｅｌｐ！", "Yesterday", "The Beatles", "Help!", true},
        {"full-width tag", "abc 12", "ＡＢＣ", "", "Vol．１２", true},
        {"half-width katakana tag", "バッハ", "G線上のアリア", "ﾊﾞｯﾊ", "", true},
        {"half-width katakana typed", "ｶﾞｰﾃﾞﾝ", "ガーデン", "", "", true},
        {"ideographic space parts words", "夜\u3000歌", "夜の曲", "歌手", "", true},
        {"kanji", "曲", "夜の曲", "", "", true},
        {"hiragana is not katakana", "よる", "ヨル", "", "", false},
        {"words in any field", "beatles help", "Yesterday", "The Beatles", "Help!", true},
        {"every word needed", "beatles abbey", "Yesterday", "The Beatles", "Help!", false},
        {"word order free", "help beatles", "Yesterday", "The Beatles", "Help!", true},
        {"a word spans no two fields", "dayth", "Yesterday", "The Beatles", "", false},
        {"none found", "queen", "Yesterday", "The Beatles", "Help!", false},
        {"empty", "", "Yesterday", "The Beatles", "Help!", true},
        {"blanks only", " \u3000\t ", "Yesterday", "", "", true},
        {"empty song", "x", "", "", "", false},
    };
    for (const auto& c : cases) {
        const SongFilter filter(c.typed);
        // The filter takes the typed text raw, but the song's texts go through FoldSongTexts
        // first; case and width then compare equal, while hiragana and katakana stay different.
        EXPECT_EQ(filter.Matches(FoldSongTexts(c.name, c.artist, c.album)), c.shown) << c.what;
    }
}

TEST(SongFilter, BlanksPartTheTypedText)
{
    EXPECT_TRUE(SongFilter("").IsEmpty());
    // The ideographic space U+3000 parts words just as a space or tab does.
    EXPECT_TRUE(SongFilter("\u3000 \t").IsEmpty());
    // Leading, trailing and doubled blanks leave no empty words; "Ａ" and "C" come out folded as
    // "a" and "c", in typed order.
    EXPECT_EQ(SongFilter("  Ａ\u3000b\tC  d ").Words(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

} // namespace
