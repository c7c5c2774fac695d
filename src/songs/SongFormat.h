#pragma once

#include <cstdint>
#include <string_view>

// The kinds of audio a song file holds, as its analysis found them.
enum class SongFormat { Unknown, Mp3, Aac, Alac };

// "mp3", "aac", "alac" or "unknown".
std::string_view FormatName(SongFormat format);

// The song extension that ends name: ".mp3" (MPEG audio) or ".m4a", ".m4b",
// ".m4p" (MP4), in any letter case, as the name spells it; empty when the
// name has none of them.
std::string_view SongExtension(std::string_view name);
// True for a name ending in ".m4a", ".m4b" or ".m4p" in any letter case.
bool IsMp4FileName(std::string_view name);
// True for an AppleDouble file (macOS metadata named like the song it
// belongs to), known by its first four bytes: first holds them, as far as
// the file of fileSize bytes has them.
bool IsAppleDoubleStart(const uint8_t* first, uint64_t fileSize);
