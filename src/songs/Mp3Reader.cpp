#include "songs/Mp3Reader.h"

#include "songs/Id3Tags.h"
#include "songs/MpegStream.h"

#include <cstring>

namespace {

// The bytes an ID3v2 tag with this header takes, its footer included.
uint64_t WholeTagSize(const uint8_t (&header)[kId3HeaderSize])
{
    const bool footer = header[3] == 4 && (header[5] & 0x10) != 0;
    return uint64_t{Id3TagSize(header)} + sizeof header + (footer ? sizeof header : 0);
}

// Taggers that prepend a tag without removing the one there leave tags one
// after another: the stream starts after the last of them. The texts stay
// those of the first.
void SkipFollowingTags(CFile& file, const uint8_t (&first)[kId3HeaderSize], SongFacts& facts)
{
    uint64_t at = WholeTagSize(first);
    uint8_t header[kId3HeaderSize] = {};
    while (facts.fileSize >= at && facts.fileSize - at >= sizeof header && at <= UINT32_MAX) {
        file.Seek(at);
        if (file.Read(header, sizeof header) != sizeof header || std::memcmp(header, "ID3", 3) != 0 || header[3] < 2
            || header[3] > 4 || ((header[6] | header[7] | header[8] | header[9]) & 0x80) != 0)
            break;
        at += WholeTagSize(header);
        if (at > facts.fileSize || at > UINT32_MAX)
            break;
        facts.streamOffset = static_cast<uint32_t>(at);
    }
    file.Seek(facts.streamOffset);
}

} // namespace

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
        SkipFollowingTags(file, header, facts);
    } else {
        ReadId3v1(file, facts);
        file.Seek(0);
        facts.streamOffset = 0;
    }
    facts.audio = ReadMpegStream(file, facts);
    return facts;
}
