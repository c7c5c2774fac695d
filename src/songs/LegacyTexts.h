#pragma once

#include "platform/TextCodec.h"
#include "songs/SongFacts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A legacy text's bytes decoded in a code page, cut to kMaxTagTextBytes on a
// character boundary.
std::string DecodeLegacyText(std::string_view bytes, LegacyCodePage page, TextEnd end);

// The legacy texts of one tag (ID3v2 encoding 0, or an ID3v1 trailer) as the
// tag is read. Valid UTF-8 stays as it is; a text whose own bytes clearly
// lean to CP932 or Latin-1 is decoded so at once; the others are decoded as
// their bytes lean for now, and once the tag is read, as the tag's legacy
// texts lean weighed together, when that is clear. What is still open then
// goes to the song's facts for the collection to decide (SongFacts::undecided).
class CLegacyTexts {
public:
    // Decodes bytes into field, which must stay where it is until Settle.
    void Read(std::string_view bytes, TextEnd end, std::string& field);
    // Decides the open texts of the tag's fields in facts, and counts its
    // clear texts into facts. A field changed since its text was read (a
    // later frame) keeps its change.
    void Settle(SongFacts& facts);

private:
    struct Open {
        std::string* field;
        std::string bytes;
        TextEnd end;
        LegacyCodePage guess;
    };

    std::vector<Open> m_open;
    int64_t m_leaning = 0; // Cp932Leaning of every legacy text of the tag, summed
    uint32_t m_clearCp932 = 0;
    uint32_t m_clearLatin1 = 0;
};

// The code page a collection leans to, by its songs' clear legacy texts:
// the one that has more of them, none when neither has.
std::optional<LegacyCodePage> CollectionLean(uint64_t clearCp932Texts, uint64_t clearLatin1Texts);

// Decides the undecided texts of facts by the collection's lean (without one,
// each keeps its guess), and forgets their bytes.
void SettleUndecidedTexts(SongFacts& facts, std::optional<LegacyCodePage> lean);
