#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Conversions into the program's narrow text, which is UTF-8 throughout.

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// Whether a text is known to be whole, or may have been cut after a fixed
// number of bytes (an ID3v1 field, a tag text longer than the reading bound).
// A cut text loses an incomplete last character instead of showing it as
// U+FFFD or, worse, failing the UTF-8 test as a whole.
enum class TextEnd { Whole, MayBeCut };

// The code pages a legacy text (ID3 encoding 0, ID3v1) may be in when it is
// not UTF-8: the Japanese one of Windows, and the one the ID3 standard gives
// (ISO-8859-1, read as Windows-1252 for the bytes 0x80-0x9F).
enum class LegacyCodePage : uint8_t { Cp932, Latin1 };

// Bytes of a legacy text as they stand, when they are valid UTF-8 (a cut text:
// but for an incomplete last character); else nothing.
std::optional<std::string> LegacyAsUtf8(std::string_view bytes, TextEnd end = TextEnd::Whole);

// How much better the bytes read as CP932 than as Latin-1: above 0 CP932,
// below 0 Latin-1, 0 neither. Each character found counts: kana, kanji of the
// first JIS level, runs of half-width kana, Japanese punctuation, full-width
// letters and digits beside other full-width or Japanese text for CP932;
// accented letters among letters, apostrophes and dashes where names have
// them for Latin-1; undecodable bytes, private-use characters and the C1
// controls Windows-1252 leaves undefined against. A kanji or half-width kana
// that a Latin-1 accent between ASCII letters would make counts against CP932.
int Cp932Leaning(std::string_view bytes, TextEnd end = TextEnd::Whole);
// The scale a leaning is measured on: each character weighs whole points for
// or against the code page it is read in, and the leaning is CP932's points
// less Latin-1's. kClearLeaning is what one character weighs that shows its
// code page beyond doubt (a kana, a common kanji, an accented letter ending
// a word, the apostrophe of "Don’t"): a leaning at least this far from 0
// decides a text by itself, as the sum of a tag's texts decides them
// together. The surest sign, an accented letter inside a word, weighs 4; a
// strong hint 2, deciding with one more; a hint 1. A byte the code page has
// no character for weighs 5 against it, more than any one character for it.
constexpr int kClearLeaning = 3;

// Decodes legacy bytes in the code page; a byte that cannot be decoded
// (CP932: not a character; Windows-1252: 0x81, 0x8D, 0x8F, 0x90, 0x9D)
// becomes U+FFFD. A cut CP932 text loses a lead byte at its end.
std::string DecodeLegacy(std::string_view bytes, LegacyCodePage page, TextEnd end = TextEnd::Whole);

// Bytes of a legacy text read on their own: as they stand when they are
// valid UTF-8, else in the code page the leaning gives (CP932 when it is 0).
std::string NarrowToUtf8(std::string_view bytes, TextEnd end = TextEnd::Whole);

// UTF-8 bytes from an outside source: ill-formed sequences become U+FFFD.
std::string SanitizeUtf8(std::string_view bytes, TextEnd end = TextEnd::Whole);

// UTF-16 code units in the given byte order, up to the first zero unit or the
// end; an odd last byte is completed with a zero byte; unpaired surrogates
// become U+FFFD. A cut text instead drops an odd last byte and a last
// unpaired high surrogate.
std::string Utf16ToUtf8(const uint8_t* bytes, size_t size, bool bigEndian, TextEnd end = TextEnd::Whole);

// The longest prefix of text of at most maxBytes that ends on a character
// boundary.
std::string_view CutAtCharBoundary(std::string_view text, size_t maxBytes);

// The longest prefix of UTF-8 text that ends on a character boundary and
// takes at most maxUnits UTF-16 code units (two for a character beyond
// U+FFFF), as FAT, exFAT and NTFS measure names.
std::string_view CutAtUtf16Units(std::string_view text, size_t maxUnits);

