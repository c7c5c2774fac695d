#pragma once

// Builds MP4 bytes (atoms of an AAC or Apple Lossless song) for tests, fuzz
// seeds and benchmarks, so no binary fixtures are needed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mp4 {

using Bytes = std::string;

Bytes Be16(uint32_t value);
Bytes Be32(uint32_t value);
Bytes Be64(uint64_t value);

// An atom with a 32-bit size; a full atom adds version and flags.
Bytes Atom(std::string_view type, std::string_view body);
Bytes FullAtom(std::string_view type, uint8_t version, std::string_view body);
// An ilst item holding one 'data' atom of the given type (1 UTF-8, 2 UTF-16
// big-endian, 0 implicit, 21 integer).
Bytes Item(std::string_view name, uint32_t dataType, std::string_view value);

struct SongFixture {
    std::vector<Bytes> items;      // ilst items, in order
    std::string entry = "mp4a";    // sample entry type
    uint32_t entryRate = 44100;    // the entry's 16.16 rate field, whole part
    uint32_t alacRate = 0;         // 'alac' config rate, written when not 0
    uint32_t timescale = 44100;    // of the track (mdhd)
    uint64_t duration = 44100 * 7 / 2; // in track units: 3.5 s
    uint32_t averageBitrate = 128000;  // esds, for mp4a
    uint32_t aacConfigRate = 44100;    // the AudioSpecificConfig's rate, for mp4a
    size_t mediaBytes = 2000;      // mdat payload
    bool moovFirst = false;        // as with -movflags +faststart
    bool wideTimes = false;        // mvhd and mdhd version 1
};

Bytes TextItem(std::string_view name, std::string_view utf8);
// ftyp, then mdat and moov (or moov and mdat).
Bytes Song(const SongFixture& fixture);
// The moov atom alone.
Bytes Moov(const SongFixture& fixture);
// A song with title, artist, album and genre texts.
Bytes TaggedSong(std::string_view title, std::string_view artist, std::string_view album, std::string_view genre);

} // namespace mp4
