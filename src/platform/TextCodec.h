#pragma once

#include <cstddef>
#include <cstdint>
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

// Bytes of an unknown legacy text (ID3 encoding 0, ID3v1): taken as they stand
// when they are valid UTF-8, else decoded as CP932 (Windows Shift-JIS), each
// undecodable byte becoming U+FFFD.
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

