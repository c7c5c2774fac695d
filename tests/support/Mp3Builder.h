#pragma once

// Builds MP3 bytes (MPEG frames, ID3v2 and ID3v1 tags) for tests, fuzz seeds
// and benchmarks, so no binary fixtures are needed.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mp3 {

using Bytes = std::string;

struct FrameShape {
    int version = 1;        // 1 = MPEG-1, 2 = MPEG-2
    int bitrateIndex = 9;   // 128 kbit/s in MPEG-1
    int sampleRateIndex = 0; // 44100 Hz in MPEG-1
    int padding = 0;
    bool mono = false;
};

// The 4-byte Layer III header.
Bytes FrameHeader(const FrameShape& shape = {});
// Length of the frame in bytes by the MPEG-1 formula the analysis uses.
uint32_t FrameLength(const FrameShape& shape = {});
// A whole frame: header, then zero bytes up to the frame length.
Bytes Frame(const FrameShape& shape = {});
// count frames in a row.
Bytes Frames(int count, const FrameShape& shape = {});
// A first frame carrying a Xing/Info header ("Xing" or "Info") at the offset
// the standard gives, with the frames and (when not 0) bytes fields.
Bytes XingFrame(const FrameShape& shape, std::string_view tag, uint32_t frames, uint32_t bytes);
// A first frame carrying a VBRI header at 36 bytes.
Bytes VbriFrame(const FrameShape& shape, uint32_t frames, uint32_t bytes);

Bytes BigEndian32(uint32_t value);
Bytes Syncsafe32(uint32_t value);

// A text frame body: encoding byte followed by the text bytes.
Bytes TextBody(uint8_t encoding, std::string_view text);
Bytes Utf16(std::u16string_view text, bool bigEndian, bool withMark);

Bytes Frame22(std::string_view id, std::string_view body);
Bytes Frame23(std::string_view id, std::string_view body, uint8_t formatFlags = 0);
Bytes Frame24(std::string_view id, std::string_view body, uint8_t formatFlags = 0);

// ID3v2 header with the given major version and flags, whose size covers
// content plus padding zero bytes.
Bytes Tag(uint8_t version, std::string_view content, uint32_t padding = 0, uint8_t flags = 0);
// The header alone with an arbitrary size field.
Bytes TagHeader(uint8_t version, uint32_t size, uint8_t flags = 0);

// An ID3v2.4 tag with its footer (header flag 0x10): header, content, footer.
Bytes TagWithFooter(std::string_view content, uint8_t flags = 0);

// A 128-byte ID3v1 trailer.
Bytes Id3v1(std::string_view title, std::string_view artist, std::string_view album);

// An APE tag (version 2.0) holding items (key, value): the items and the
// 32-byte footer, preceded by the header when withHeader.
Bytes ApeTag(const std::vector<std::pair<std::string, std::string>>& items, bool withHeader);
// The 32-byte header or footer of an APE tag whose size field says size.
Bytes ApeFooter(uint32_t size, uint32_t itemCount, uint32_t flags);
// A Lyrics3v2 block: "LYRICSBEGIN", fields, the six-digit size, "LYRICS200".
Bytes Lyrics3v2(std::string_view fields);

// FF becomes FF 00 wherever unsynchronisation demands it.
Bytes Unsynchronise(std::string_view bytes);

// A typical small song: ID3v2.3 tag with four texts (and moreFrames), then frames.
Bytes Song(std::string_view title, std::string_view artist, std::string_view album, std::string_view genre,
           int frames = 8, std::string_view moreFrames = {});

} // namespace mp3
