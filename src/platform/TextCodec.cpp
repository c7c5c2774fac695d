#include "platform/TextCodec.h"

#include <algorithm>
#include <iconv.h>
#include <utility>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

void AppendCodePoint(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What a lead byte announces: the sequence's length (0 for a byte that cannot
// start one) and the bounds of the byte after it.
struct Lead {
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
};

Lead LeadOf(uint8_t lead)
{
    if (lead < 0x80)
        return {1};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, static_cast<uint8_t>(lead == 0xE0 ? 0xA0 : 0x80), static_cast<uint8_t>(lead == 0xED ? 0x9F : 0xBF)};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, static_cast<uint8_t>(lead == 0xF0 ? 0x90 : 0x80), static_cast<uint8_t>(lead == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

// True when the bytes after the lead are what the lead allows, as far as
// they go.
bool FollowersFit(std::string_view s, const Lead& lead, size_t count)
{
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    if (count >= 2 && (b(1) < lead.low || b(1) > lead.high))
        return false;
    for (size_t i = 2; i < count; ++i)
        if ((b(i) & 0xC0) != 0x80)
            return false;
    return true;
}

// Length of the well-formed UTF-8 sequence at the start of s, 0 when ill-formed.
size_t Utf8SequenceLength(std::string_view s)
{
    const Lead lead = LeadOf(static_cast<uint8_t>(s[0]));
    if (lead.length == 0 || s.size() < lead.length || !FollowersFit(s, lead, lead.length))
        return 0;
    return lead.length;
}

// Length of a well-formed but unfinished sequence at the very end of s (what
// a cut leaves of the last character), else 0.
size_t IncompleteTailLength(std::string_view s)
{
    for (size_t have = 1; have < 4 && have <= s.size(); ++have) {
        const std::string_view tail = s.substr(s.size() - have);
        if ((static_cast<uint8_t>(tail[0]) & 0xC0) == 0x80)
            continue;
        const Lead lead = LeadOf(static_cast<uint8_t>(tail[0]));
        return lead.length > have && FollowersFit(tail, lead, have) ? have : 0;
    }
    return 0;
}

// CP932 double-byte characters, found once through iconv: a table keeps the
// reading cheap and lets the weighing see each character's code point.
class Cp932Table {
public:
    Cp932Table()
    {
        const iconv_t cd = iconv_open("UTF-32LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return; // no converter on this system: every pair is undecodable
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLead(static_cast<uint8_t>(lead)))
                continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[4] = {};
                char* inPtr = in;
                char* outPtr = reinterpret_cast<char*>(out);
                size_t inLeft = sizeof in;
                size_t outLeft = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0
                    && outLeft == 0 && out[2] == 0 && out[3] == 0)
                    m_pairs[Index(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))] =
                        static_cast<uint16_t>(out[0] | (out[1] << 8));
            }
        }
        iconv_close(cd);
    }

    static bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

    // The character of a lead and a trail byte, 0 when they make none.
    uint16_t Pair(uint8_t lead, uint8_t trail) const
    {
        return trail >= 0x40 && trail <= 0xFC ? m_pairs[Index(lead, trail)] : 0;
    }

private:
    static size_t Index(uint8_t lead, uint8_t trail)
    {
        return (lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31) * 256 + trail;
    }

    uint16_t m_pairs[60 * 256] = {};
};

const Cp932Table& Cp932()
{
    static const Cp932Table table;
    return table;
}

constexpr uint32_t kNoChar = 0xFFFFFFFF;

// One CP932 character: its code point (kNoChar when the bytes make none) and
// how many bytes it takes.
struct Cp932Char {
    uint32_t cp = kNoChar;
    size_t length = 1;
    bool cutLead = false; // a lead byte at the very end
};

Cp932Char Cp932At(std::string_view bytes, size_t at)
{
    const auto b = static_cast<uint8_t>(bytes[at]);
    if (b < 0x80)
        return {b};
    if (b >= 0xA1 && b <= 0xDF)
        return {0xFF61u + (b - 0xA1u)};
    if (!Cp932Table::IsLead(b))
        return {};
    if (at + 1 == bytes.size())
        return {kNoChar, 1, true};
    const uint16_t cp = Cp932().Pair(b, static_cast<uint8_t>(bytes[at + 1]));
    return cp == 0 ? Cp932Char{} : Cp932Char{cp, 2};
}

// Windows-1252 for 0x80-0x9F; 0 where it defines nothing.
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

uint32_t Latin1At(uint8_t b)
{
    return b >= 0x80 && b <= 0x9F ? kWindows1252[b - 0x80] : b;
}

bool IsAsciiLetter(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiLower(uint32_t c)
{
    return c >= 'a' && c <= 'z';
}

// --- The weights, in points of a leaning (its scale is stated at
// kClearLeaning): what a character tells for the code page it is weighed in,
// or, when negative, against it. A sure sign (3) decides a text alone, a
// strong hint (2) with one more, a hint (1) only with more.

// Nothing either way: ASCII, which both read alike, or a sign as much at home
// in either.
constexpr int kNeither = 0;
// A byte the code page has no character for (Windows-1252's 0x81, 0x8D, 0x8F,
// 0x90, 0x9D; CP932 bytes that decode to nothing): no text of that code page
// holds one, so it outweighs any one character for it.
constexpr int kNoCharacter = -5;

// Latin-1. An accented letter inside a word, between letters cased as names
// are (Céline): the surest sign.
constexpr int kLetterInsideWord = 4;
// One starting or ending such a word (Beyoncé, Élan): sure.
constexpr int kLetterEndingWord = 3;
// One that fits its word on one side only, the other side a sign, a byte
// above 0x7F or a letter of the wrong case: a hint.
constexpr int kLetterHalfInWord = 1;
// Š, Œ, Ž, their small letters and Ÿ in a word: a hint at most, since they
// are also lead bytes of common kanji.
constexpr int kKanjiLeadLetter = 1;
// A word of one accented letter among words ("Tu es à moi"): a strong hint.
constexpr int kOneLetterWord = 2;
// One alone beside a blank, no word near: a hint.
constexpr int kLoneLetter = 1;
// One in a word not written as names write words, or fitting neither
// neighbour: a hint against.
constexpr int kLetterOutOfWord = -1;
// An apostrophe in a word or eliding one (Don’t, l’été): sure.
constexpr int kApostrophe = 3;
// A quote opening or closing a word: a hint.
constexpr int kQuote = 1;
// A sign where only a Latin language puts it: ¡ ¿ opening a word, ª º after
// a number, · between letters (Catalan), a dash between blanks or digits: a
// strong hint.
constexpr int kSignInItsPlace = 2;
// A sign any text may hold (…, •, €, ™, ©, ®, °) where text puts it: a hint.
constexpr int kSignBesideText = 1;
// A quote, dash or other mark where text never puts it, or a character names
// do not use (no-break space, spacing accents, ƒ, ˆ, †, ×, ÷): a strong hint
// against.
constexpr int kMisplacedMark = -2;
// A sign that stands more freely (ª º © ® ° · £ ¥ § ½ and the like) out of
// its place: beside a byte above 0x7F that is no letter, or ª º after no
// number: a hint against.
constexpr int kSignAstray = -1;

// CP932. A kana (hiragana, katakana): sure.
constexpr int kKana = 3;
// A kanji of the first JIS level, which holds the common ones: sure.
constexpr int kCommonKanji = 3;
// A kanji of the second level, the rare ones: a hint.
constexpr int kRareKanji = 1;
// A kanji whose bytes look like a Latin-1 letter or quote before an ASCII
// letter, among ASCII letters (LooksLatin): a strong hint against.
constexpr int kKanjiLikeLatin = -2;
// Half-width kana in a run (ﾃﾞｨｽｸ): a strong hint each.
constexpr int kHalfWidthRun = 2;
// One half-width kana alone beside an ASCII letter, digit or word: a hint
// against, as it is more likely an accented capital or a sign.
constexpr int kLoneHalfWidthByWord = -1;
// A user-defined character: no tagger writes one, so it weighs as none.
constexpr int kUserDefined = kNoCharacter;
// Japanese punctuation and signs (lead byte 0x81, which Windows-1252 leaves
// undefined): a strong hint.
constexpr int kJapanesePunctuation = 2;
// A full-width letter or digit alone (Ｘ): a hint, as Latin-1 reads it as a
// low quote opening a word (‚w).
constexpr int kFullWidthAlnum = 1;
// One beside another full-width or Japanese character, or only blanks
// between (ＡＫＢ４８, Ｘ ＪＡＰＡＮ, ２００１年): sure, as Latin-1 would need
// a low quote before every letter (‚`‚j‚a).
constexpr int kFullWidthAmongJapanese = 3;
// Greek, Cyrillic, box drawing, circled numbers and the like: a hint against.
constexpr int kOtherDoubleByte = -1;

// The scale as stated: sure signs decide alone, hints do not, and no
// character outweighs any one character for its code page.
static_assert(std::min({kKana, kCommonKanji, kFullWidthAmongJapanese, kLetterEndingWord, kApostrophe})
              >= kClearLeaning);
static_assert(std::max({kOneLetterWord, kSignInItsPlace, kHalfWidthRun, kJapanesePunctuation, kFullWidthAlnum})
              < kClearLeaning);
static_assert(-kNoCharacter > std::max({kLetterInsideWord, kKana, kCommonKanji}));

// --- The weighing of Latin-1, byte by byte with both neighbours.

// A capital may follow lower case only among a word's first four letters,
// where a name's prefix ends ("McCoy", "MacLeod", "hÉireann").
constexpr size_t kPrefixReach = 4;

enum class Near : uint8_t {
    Edge,  // the text's end, a blank or ASCII punctuation
    Digit,
    Lower, // a lower-case letter, ASCII or accented
    Upper,
    Other, // any other byte above 0x7F
};

Near NearOf(std::string_view bytes, size_t at, ptrdiff_t step)
{
    const ptrdiff_t i = static_cast<ptrdiff_t>(at) + step;
    if (i < 0 || static_cast<size_t>(i) >= bytes.size())
        return Near::Edge;
    const uint32_t c = Latin1At(static_cast<uint8_t>(bytes[static_cast<size_t>(i)]));
    if (c >= '0' && c <= '9')
        return Near::Digit;
    if (IsAsciiLower(c) || (c >= 0xDF && c <= 0xFF && c != 0xF7) || c == 0x161 || c == 0x153 || c == 0x17E)
        return Near::Lower;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x160 || c == 0x152 || c == 0x17D
        || c == 0x178)
        return Near::Upper;
    return c < 0x80 ? Near::Edge : Near::Other;
}

bool IsLetter(Near n)
{
    return n == Near::Lower || n == Near::Upper;
}

// How many blanks follow the byte at at, going by step (1 or -1).
ptrdiff_t BlanksAt(std::string_view bytes, size_t at, ptrdiff_t step)
{
    ptrdiff_t count = 0;
    for (ptrdiff_t i = static_cast<ptrdiff_t>(at) + step;
         i >= 0 && static_cast<size_t>(i) < bytes.size() && bytes[static_cast<size_t>(i)] == ' '; i += step)
        ++count;
    return count;
}

// The nearest neighbour that is not a blank, going by step (1 or -1).
Near WordNearOf(std::string_view bytes, size_t at, ptrdiff_t step)
{
    return NearOf(bytes, at, step * (1 + BlanksAt(bytes, at, step)));
}

bool IsAsciiLetterAt(std::string_view bytes, size_t at)
{
    return at < bytes.size() && IsAsciiLetter(static_cast<uint8_t>(bytes[at]));
}

// An apostrophe at at that French and Italian elide a word with (l’été,
// qu’à): after one of the letters such words end in.
bool IsElision(std::string_view bytes, size_t at)
{
    if (at == 0 || (bytes[at] != '\'' && static_cast<uint8_t>(bytes[at]) != 0x92))
        return false;
    const char before = static_cast<char>(bytes[at - 1] | 0x20);
    return before == 'l' || before == 'd' || before == 'j' || before == 'm' || before == 'n' || before == 's'
        || before == 't' || before == 'c' || before == 'u';
}

// inWord: the letter's word has an ASCII letter, or no other letter, and is
// written as names write words.
int WeighLatin1Char(std::string_view bytes, size_t at, bool inWord)
{
    const uint32_t c = Latin1At(static_cast<uint8_t>(bytes[at]));
    const Near self = NearOf(bytes, at, 0);
    const Near prev = NearOf(bytes, at, -1);
    const Near next = NearOf(bytes, at, 1);
    const bool edges = prev == Near::Edge && next == Near::Edge;
    const bool withAscii = prev != Near::Other && next != Near::Other;
    const auto isBound = [](Near n) { return n == Near::Edge || n == Near::Digit; };
    if (c == 0)
        return kNoCharacter; // a C1 control
    if (IsLetter(self)) {
        // Names put an accented letter among letters of the same case, or
        // upper case before lower (after an elision's apostrophe too), in
        // words that are not all accents.
        if (!inWord)
            return kLetterOutOfWord;
        const bool fitsPrev = (IsLetter(prev) && !(prev == Near::Lower && self == Near::Upper))
            || (at >= 1 && IsElision(bytes, at - 1));
        const bool fitsNext = IsLetter(next) && !(self == Near::Lower && next == Near::Upper);
        const int most = c > 0xFF ? kKanjiLeadLetter : kLetterInsideWord; // above 0xFF: Š, Œ, Ž, š, œ, ž, Ÿ
        if (fitsPrev && fitsNext)
            return most;
        if (fitsPrev || fitsNext)
            return std::min(most, isBound(fitsPrev ? next : prev) ? kLetterEndingWord : kLetterHalfInWord);
        if (!isBound(prev) || !isBound(next))
            return kLetterOutOfWord;
        if (IsLetter(WordNearOf(bytes, at, -1)) || IsLetter(WordNearOf(bytes, at, 1)))
            return kOneLetterWord;
        return (at > 0 && bytes[at - 1] == ' ') || (at + 1 < bytes.size() && bytes[at + 1] == ' ') ? kLoneLetter
                                                                                                      : kNeither;
    }
    switch (c) {
    case 0x2018: case 0x2019: // ‘ ’
        if (at >= 1 && IsAsciiLetterAt(bytes, at - 1)
            && (IsAsciiLetterAt(bytes, at + 1) || (IsElision(bytes, at) && IsLetter(next))))
            return kApostrophe;
        [[fallthrough]];
    case 0x201A: case 0x201C: case 0x201D: case 0x201E: case 0x2039: case 0x203A: case 0xAB: case 0xBB: {
        // A quote opens or closes a word, French ones with a blank between.
        const auto isWord = [](Near n) { return n != Near::Edge && n != Near::Other; };
        return (prev == Near::Edge && isWord(WordNearOf(bytes, at, 1)))
                || (next == Near::Edge && isWord(WordNearOf(bytes, at, -1)))
            ? kQuote
            : kMisplacedMark;
    }
    case 0x2013: case 0x2014: // – —
        return edges || (prev == Near::Digit && next == Near::Digit) ? kSignInItsPlace : kMisplacedMark;
    case 0x2026: // …
        return next == Near::Edge && prev != Near::Other ? kSignBesideText : kMisplacedMark;
    case 0x2022: // •
        return edges ? kSignBesideText : kMisplacedMark;
    case 0x20AC: // €
        return withAscii ? kSignBesideText : kMisplacedMark;
    case 0x2122: // ™
        return IsLetter(prev) && next == Near::Edge ? kSignBesideText : kMisplacedMark;
    case 0xA1: case 0xBF: // ¡ ¿
        return prev == Near::Edge && IsLetter(next) ? kSignInItsPlace : kMisplacedMark;
    case 0xAA: case 0xBA: // ª º after a number
        return prev == Near::Digit || IsLetter(prev) ? kSignInItsPlace : kSignAstray;
    case 0xA9: case 0xAE: case 0xB0: // © ® °
        return withAscii ? kSignBesideText : kSignAstray;
    case 0xB7: // · between letters (Catalan)
        return IsLetter(prev) && IsLetter(next) ? kSignInItsPlace : withAscii ? kNeither : kSignAstray;
    case 0xA2: case 0xA3: case 0xA5: case 0xA7: case 0xB1: case 0xB2: case 0xB3:
    case 0xB5: case 0xB6: case 0xB9: case 0xBC: case 0xBD: case 0xBE:
        return withAscii ? kNeither : kSignAstray;
    default:
        return kMisplacedMark; // no-break space, spacing accents, ƒ, ˆ, †, ×, ÷ and the like
    }
}

// --- The weighing of CP932, character by character.

bool IsHalfWidth(uint32_t cp)
{
    return cp >= 0xFF61 && cp <= 0xFF9F;
}

bool IsJapanese(uint32_t cp)
{
    return cp >= 0x3000 && cp != kNoChar;
}

// Ａ-Ｚ, ａ-ｚ and ０-９.
bool IsFullWidthAlnum(uint32_t cp)
{
    return (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A);
}

// A character only Japanese text writes two bytes wide: kana, kanji,
// full-width forms, the ideographic space and Japanese punctuation; not
// half-width kana, whose bytes are Latin-1's accented letters, nor a
// user-defined character.
bool IsWideJapanese(uint32_t cp)
{
    return IsJapanese(cp) && !IsHalfWidth(cp) && !(cp >= 0xE000 && cp <= 0xF8FF);
}

// Whether a kanji is more likely a Latin-1 letter or quote (its lead byte)
// before an ASCII letter (its trail byte), among ASCII letters ("Céu",
// "Don’t", "ŠKODA", "Œuvre"), or an accented small letter starting a short
// word ("és", "är"), cased as names are.
bool LooksLatin(uint8_t lead, uint8_t trail, uint32_t prev, uint32_t next)
{
    if (!IsAsciiLetter(trail))
        return false;
    const bool trailLower = IsAsciiLower(trail);
    const bool besideLetters = IsAsciiLetter(prev) || IsAsciiLetter(next);
    if (lead >= 0xE0 || lead == 0x9A || lead == 0x9C || lead == 0x9E) // à-ü, š, œ, ž
        return trailLower && (besideLetters || (lead >= 0xE0 && !IsJapanese(prev) && !IsJapanese(next)));
    if (lead == 0x8A || lead == 0x8C || lead == 0x8E || lead == 0x9F) // Š, Œ, Ž, Ÿ
        return trailLower ? !IsAsciiLetter(prev) && IsAsciiLetter(next) : !IsAsciiLower(prev) && besideLetters;
    const bool quote = lead == 0x84 || lead == 0x8B || (lead >= 0x91 && lead <= 0x94) || lead == 0x9B;
    return quote && besideLetters;
}

// The characters around one: those next to it, and the nearest ones that are
// not blanks (0 at the text's ends).
struct Around {
    uint32_t prev = 0;
    uint32_t next = 0;
    uint32_t prevWord = 0;
    uint32_t nextWord = 0;
};

int WeighCp932Char(std::string_view bytes, size_t at, const Cp932Char& ch, const Around& around, TextEnd end)
{
    const uint32_t prev = around.prev;
    const uint32_t next = around.next;
    const uint32_t cp = ch.cp;
    if (cp == kNoChar)
        return ch.cutLead && end == TextEnd::MayBeCut ? kNeither : kNoCharacter;
    if (cp < 0x80)
        return kNeither;
    if (IsHalfWidth(cp)) {
        if (IsHalfWidth(prev) || IsHalfWidth(next))
            return kHalfWidthRun;
        const auto isAlnum = [](uint32_t c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); };
        return isAlnum(around.prevWord) || isAlnum(around.nextWord) ? kLoneHalfWidthByWord : kNeither;
    }
    if (cp >= 0xE000 && cp <= 0xF8FF)
        return kUserDefined;
    if (cp >= 0x3041 && cp <= 0x30FF)
        return kKana;
    const auto lead = static_cast<uint8_t>(bytes[at]);
    const auto trail = static_cast<uint8_t>(bytes[at + 1]);
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF)) {
        if (LooksLatin(lead, trail, prev, next))
            return kKanjiLikeLatin;
        const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
        return code >= 0x889F && code <= 0x9872 ? kCommonKanji : kRareKanji;
    }
    if (lead == 0x81)
        return kJapanesePunctuation;
    if (IsFullWidthAlnum(cp))
        return IsWideJapanese(around.prevWord) || IsWideJapanese(around.nextWord) ? kFullWidthAmongJapanese
                                                                                  : kFullWidthAlnum;
    return kOtherDoubleByte;
}

} // namespace

int Cp932Leaning(std::string_view bytes, TextEnd end)
{
    int latin1 = 0;
    for (size_t at = 0; at < bytes.size();) {
        // A word: letters in a row. Names write words in lower case,
        // capitalised or in capitals, maybe after a short prefix ("McCoy",
        // "hÉireann"); not capitals going on in lower case.
        size_t wordEnd = at;
        bool ascii = false;
        bool mixed = false;
        size_t uppers = 0; // in a row
        for (; wordEnd < bytes.size(); ++wordEnd) {
            const Near n = NearOf(bytes, wordEnd, 0);
            if (!IsLetter(n))
                break;
            ascii = ascii || IsAsciiLetterAt(bytes, wordEnd);
            const bool late = wordEnd - at >= kPrefixReach && NearOf(bytes, wordEnd, -1) == Near::Lower;
            mixed = mixed || (n == Near::Lower && uppers >= 2) || (n == Near::Upper && late);
            uppers = n == Near::Upper ? uppers + 1 : 0;
        }
        const bool inWord = (ascii || wordEnd - at <= 1) && !mixed;
        for (wordEnd = std::max(wordEnd, at + 1); at < wordEnd; ++at)
            if (static_cast<uint8_t>(bytes[at]) >= 0x80)
                latin1 += WeighLatin1Char(bytes, at, inWord);
    }
    int cp932 = 0;
    // The text's ends count as a zero byte on either side.
    const auto charAt = [&](size_t at) { return at < bytes.size() ? Cp932At(bytes, at) : Cp932Char{0}; };
    Around around;
    Cp932Char ch = charAt(0);
    for (size_t at = 0; at < bytes.size();) {
        const size_t nextAt = at + ch.length;
        const Cp932Char next = charAt(nextAt);
        around.next = next.cp;
        // Only kana of half width and full-width letters look past blanks.
        around.nextWord = next.cp == ' ' && (IsHalfWidth(ch.cp) || IsFullWidthAlnum(ch.cp))
            ? charAt(nextAt + 1 + static_cast<size_t>(BlanksAt(bytes, nextAt, 1))).cp
            : next.cp;
        cp932 += WeighCp932Char(bytes, at, ch, around, end);
        around.prev = ch.cp;
        if (ch.cp != ' ')
            around.prevWord = ch.cp;
        ch = next;
        at = nextAt;
    }
    return cp932 - latin1;
}

std::string DecodeLegacy(std::string_view bytes, LegacyCodePage page, TextEnd end)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (size_t at = 0; at < bytes.size();) {
        if (page == LegacyCodePage::Latin1) {
            const auto b = static_cast<uint8_t>(bytes[at++]);
            const uint32_t cp = Latin1At(b);
            if (cp == 0 && b != 0)
                out += kReplacement;
            else
                AppendCodePoint(out, cp);
            continue;
        }
        const Cp932Char ch = Cp932At(bytes, at);
        at += ch.length;
        if (ch.cutLead && end == TextEnd::MayBeCut)
            break; // part of a character a cut text lost
        if (ch.cp == kNoChar)
            out += kReplacement;
        else
            AppendCodePoint(out, ch.cp);
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes, TextEnd end)
{
    if (end == TextEnd::MayBeCut)
        bytes.remove_suffix(IncompleteTailLength(bytes));
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes.substr(i));
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::optional<std::string> LegacyAsUtf8(std::string_view bytes, TextEnd end)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    if (end == TextEnd::MayBeCut) {
        const std::string_view whole = bytes.substr(0, bytes.size() - IncompleteTailLength(bytes));
        if (whole.size() < bytes.size() && IsValidUtf8(whole))
            return std::string(whole);
    }
    return std::nullopt;
}

std::string NarrowToUtf8(std::string_view bytes, TextEnd end)
{
    if (std::optional<std::string> utf8 = LegacyAsUtf8(bytes, end))
        return std::move(*utf8);
    return DecodeLegacy(bytes, Cp932Leaning(bytes, end) >= 0 ? LegacyCodePage::Cp932 : LegacyCodePage::Latin1, end);
}

std::string Utf16ToUtf8(const uint8_t* bytes, size_t size, bool bigEndian, TextEnd end)
{
    std::string out;
    if (end == TextEnd::MayBeCut)
        size &= ~size_t{1};
    const auto unitAt = [&](size_t i) -> uint32_t {
        const uint32_t first = bytes[i];
        const uint32_t second = i + 1 < size ? bytes[i + 1] : 0;
        return bigEndian ? (first << 8) | second : first | (second << 8);
    };
    for (size_t i = 0; i < size; i += 2) {
        const uint32_t unit = unitAt(i);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            const uint32_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 >= size && end == TextEnd::MayBeCut)
            break;
        if (unit >= 0xD800 && unit <= 0xDFFF)
            out += kReplacement;
        else
            AppendCodePoint(out, unit);
    }
    return out;
}


std::string_view CutAtCharBoundary(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string_view CutAtUtf16Units(std::string_view text, size_t maxUnits)
{
    size_t units = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) == 0x80)
            continue; // inside a character
        units += byte >= 0xF0 ? 2 : 1;
        if (units > maxUnits)
            return text.substr(0, at);
    }
    return text;
}
