#include "songs/Mp3Reader.h"

#include "songs/Id3Tags.h"
#include "songs/MpegStream.h"

#include <cstring>

SongFacts ReadMp3(CFile& file)
{
    SongFacts facts;
    facts.fileSize = file.GetLength();
    uint8_t header[kId3HeaderSize] = {};
    file.Seek(0);
    const bool tagged = file.Read(header, sizeof header) == sizeof header && std::memcmp(header, "ID3", 3) == 0;
    // The first bytes also tell an AppleDouble companion named like the song.
    facts.appleDouble = IsAppleDoubleStart(header, facts.fileSize);
    if (tagged) {
        const uint8_t version = header[3];
        if (version < 2 || version > 4)
            return facts;
        ReadId3v2Tag(file, header, facts);
        facts.streamOffset = static_cast<uint32_t>(file.Seek(uint64_t{Id3TagSize(header)} + sizeof header));
    } else {
        ReadId3v1(file, facts);
        file.Seek(0);
        facts.streamOffset = 0;
    }
    facts.audio = ReadMpegStream(file, facts);
    return facts;
}
