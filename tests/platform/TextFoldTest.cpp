// Folding texts so that case and width do not count.
#include "platform/TextFold.h"

#include <gtest/gtest.h>

namespace {

// Passes a table of texts through FoldText and compares the whole result. Latin letters become
// lower case and width variants take their usual form, while kanji, hiragana and full-width
// katakana stay; invalid bytes are copied and folding continues after them.
TEST(TextFold, CaseAndWidthFoldKanaAndKanjiStay)
{
    // The result can have fewer characters: half-width ﾊ and ﾞ become one バ.
    const struct {
        const char* what;
        std::string text;
        std::string folded;
    } cases[] = {
        {"ASCII case", "The Beatles ABC xyz", "the beatles abc xyz"},
        {"full-width Latin and digits", "ＡＢＣ ｘｙｚ ０１９", "abc xyz 019"},
        {"full-width punctuation, both ends", "！＃～", "!#~"},
        {"ideographic space", "全角\u3000空白", "全角 空白"},
        {"half-width katakana", "ｱｲｳｴｵ ｰ", "アイウエオ ー"},
        {"half-width voiced marks join", "ﾊﾞｯﾊ ﾊﾟﾋﾟ ｳﾞ", "バッハ パピ ヴ"},
        {"Latin-1 case", "ÀÉÎÕÜÇ", "àéîõüç"},
        {"Latin Extended-A case", "ĀĒĪŌŪ ŁŚŹŽ", "āēīōū łśźž"},
        {"kanji, hiragana, katakana stay", "漢字 ひらがな カタカナ", "漢字 ひらがな カタカナ"},
        {"empty", "", ""},
        {"not UTF-8 passes as it stands", "bad\xff\xc3 X", "bad\xff\xc3 x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldText(c.text), c.folded) << c.what;
}

} // namespace
