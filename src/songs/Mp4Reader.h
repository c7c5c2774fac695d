#pragma once

#include "platform/CFile.h"
#include "songs/SongFormat.h"

#include <cstdint>
#include <string>

// What an MP4 file (AAC or Apple Lossless in .m4a, .m4b, .m4p) tells of its
// song, in the terms of the song record.
struct Mp4Facts {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    uint32_t flags = 0;     // SIF_* of the facts found
    uint32_t duration = 0;  // whole seconds
    uint16_t bitrate = 0;   // kbit/s
    uint16_t sampleRate = 0;
    uint32_t track = 0; // 0: unknown
    uint32_t disc = 0;
    uint32_t year = 0;
    bool podcast = false;
    SongFormat format = SongFormat::Unknown;
};

// Reads the atoms of an open file: the top level from its start, passing
// over the media data, and the movie atom wherever it stands. No size is
// trusted: an atom that ends past its parent is cut to the parent's end, one
// smaller than its own header ends the walk; the depth and the number of
// atoms are bounded, and no atom's body is held beyond 64 KiB. What cannot
// be read stays unknown.
Mp4Facts ReadMp4(CFile& file);
