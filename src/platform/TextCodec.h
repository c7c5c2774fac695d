#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Conversions into the program's narrow text, which is UTF-8 throughout.

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// Bytes of an unknown legacy text (ID3 encoding 0, ID3v1): taken as they stand
// when they are valid UTF-8, else decoded as CP932 (Windows Shift-JIS), each
// undecodable byte becoming U+FFFD.
std::string NarrowToUtf8(std::string_view bytes);

// UTF-8 bytes from an outside source: ill-formed sequences become U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// UTF-16 code units in the given byte order, up to the first zero unit or the
// end; an odd last byte is completed with a zero byte; unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const uint8_t* bytes, size_t size, bool bigEndian);

