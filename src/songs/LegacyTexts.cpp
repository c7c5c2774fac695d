#include "songs/LegacyTexts.h"

#include <utility>

namespace {

// The code page a leaning reads in; one of 0, which tells nothing, reads as
// CP932, as NarrowToUtf8 reads a text alone.
LegacyCodePage PageOf(int64_t leaning)
{
    return leaning >= 0 ? LegacyCodePage::Cp932 : LegacyCodePage::Latin1;
}

// Whether a leaning, of one text or of a tag's texts summed, decides them.
bool IsClear(int64_t leaning)
{
    return leaning >= kClearLeaning || leaning <= -kClearLeaning;
}

// Decodes a text again in page, unless its field has changed since it was
// decoded as guessed.
void Redecode(std::string& field, std::string_view bytes, TextEnd end, LegacyCodePage guess, LegacyCodePage page)
{
    if (page != guess && field == DecodeLegacyText(bytes, guess, end))
        field = DecodeLegacyText(bytes, page, end);
}

} // namespace

std::string DecodeLegacyText(std::string_view bytes, LegacyCodePage page, TextEnd end)
{
    std::string text = DecodeLegacy(bytes, page, end);
    text.resize(CutAtCharBoundary(text, kMaxTagTextBytes).size());
    return text;
}

void CLegacyTexts::Read(std::string_view bytes, TextEnd end, std::string& field)
{
    if (std::optional<std::string> utf8 = LegacyAsUtf8(bytes, end)) {
        field = std::move(*utf8);
        return;
    }
    const int leaning = Cp932Leaning(bytes, end);
    m_leaning += leaning;
    field = DecodeLegacyText(bytes, PageOf(leaning), end);
    if (!IsClear(leaning))
        m_open.push_back({&field, std::string(bytes), end, PageOf(leaning)});
    else if (leaning > 0)
        ++m_clearCp932;
    else
        ++m_clearLatin1;
}

void CLegacyTexts::Settle(SongFacts& facts)
{
    facts.clearCp932Texts += m_clearCp932;
    facts.clearLatin1Texts += m_clearLatin1;
    for (Open& open : m_open) {
        if (IsClear(m_leaning)) {
            Redecode(*open.field, open.bytes, open.end, open.guess, PageOf(m_leaning));
            continue;
        }
        for (std::string SongFacts::*text : kSongFactsTexts) {
            if (&(facts.*text) == open.field && *open.field == DecodeLegacyText(open.bytes, open.guess, open.end))
                facts.undecided.push_back({text, std::move(open.bytes), open.end, open.guess});
        }
    }
    m_open.clear();
}

std::optional<LegacyCodePage> CollectionLean(uint64_t clearCp932Texts, uint64_t clearLatin1Texts)
{
    if (clearCp932Texts == clearLatin1Texts)
        return std::nullopt;
    return clearCp932Texts > clearLatin1Texts ? LegacyCodePage::Cp932 : LegacyCodePage::Latin1;
}

void SettleUndecidedTexts(SongFacts& facts, std::optional<LegacyCodePage> lean)
{
    if (lean) {
        for (const UndecidedText& text : facts.undecided)
            Redecode(facts.*text.field, text.bytes, text.end, text.guess, *lean);
    }
    facts.undecided.clear();
    facts.undecided.shrink_to_fit();
}
