// The analysis driver and the MPEG stream steps of the song record.
#include "songs/CSongInfo.h"
#include "songs/Id3Frame.h"
#include "songs/Mp4Reader.h"

#include <cstring>

namespace {

constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kId3v1Size = 128;

// Layer III bit rates in kbit/s by index 1 to 14.
constexpr uint16_t kBitrates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint16_t kSampleRates[2][3] = {
    {44100, 48000, 32000},
    {22050, 24000, 16000},
};

} // namespace

int32_t CSongInfo::Analyse()
{
    if (!Open())
        return 0;
    m_fileSize = static_cast<uint32_t>(GetLength());
    int32_t result = 0;
    if (IsMp4FileName(GetFileName())) {
        result = AnalyseMp4();
    } else {
        result = AnalyseOpenFile();
        m_format = m_bFirstFrameSeen ? SongFormat::Mp3 : SongFormat::Unknown;
    }
    Close();
    return result;
}

int32_t CSongInfo::AnalyseMp4()
{
    // The first bytes are kept as for an MP3 file: they tell an AppleDouble
    // companion.
    Read(m_id3Header, sizeof m_id3Header);
    const Mp4Facts facts = ReadMp4(*this);
    m_strTitle = facts.title;
    m_strArtist = facts.artist;
    m_strAlbum = facts.album;
    m_strGenre = facts.genre;
    m_flags = facts.flags;
    m_duration = facts.duration;
    m_bitrate = facts.bitrate;
    m_sampleRate = facts.sampleRate;
    m_bPodcast = facts.podcast ? 1 : 0;
    m_track = facts.track;
    m_disc = facts.disc;
    m_year = facts.year;
    m_format = facts.format;
    return m_format == SongFormat::Unknown ? 0 : 1;
}

int32_t CSongInfo::AnalyseOpenFile()
{
    if (!ReadID3v2Header()) {
        if (FindID3v1())
            ReadID3v1();
        return AnalyseStreamFromStart();
    }

    if (m_tagVersion < 2 || m_tagVersion > 4)
        return 0;
    ReadTag();
    if (m_flags & SIF_GENRE)
        m_bPodcast = m_strGenre == "Podcast" ? 1 : 0;
    return AnalyseStreamAfterTag();
}

int32_t CSongInfo::ReadID3v2Header()
{
    if (Read(m_id3Header, sizeof m_id3Header) < sizeof m_id3Header || std::memcmp(m_id3Header, "ID3", 3) != 0)
        return 0;
    m_tagVersion = m_id3Header[3];
    m_tagSize = ReadSyncsafe32(m_id3Header + 6);
    return 1;
}

int32_t CSongInfo::FindID3v1()
{
    if (m_fileSize < kId3v1Size)
        return 0;
    const uint32_t trailer = m_fileSize - kId3v1Size;
    uint8_t bytes[kId3v1Size];
    Seek(trailer);
    if (Read(bytes, kId3v1Size) < kId3v1Size) {
        Seek(0);
        return 0;
    }
    if (std::memcmp(bytes, "TAG", 3) != 0)
        return 0;
    Seek(trailer);
    return 1;
}

int32_t CSongInfo::AnalyseStreamAfterTag()
{
    m_streamOffset = static_cast<uint32_t>(Seek(uint64_t{m_tagSize} + sizeof m_id3Header));
    return AnalyseStream();
}

int32_t CSongInfo::AnalyseStreamFromStart()
{
    Seek(0);
    m_streamOffset = 0;
    return AnalyseStream();
}

int32_t CSongInfo::AnalyseStream()
{
    if (!FindFrameSync())
        return 0;
    uint32_t samplesPerFrame = 1152;
    if (DecodeFrameHeader() && ReadVbrHeader())
        samplesPerFrame = m_headerVersion == 1 ? 1152 : 576;
    if (m_frameCount > 0 && m_sampleRate > 0) {
        // 64-bit product: long files would otherwise wrap around.
        m_duration = static_cast<uint32_t>(uint64_t{m_frameCount} * samplesPerFrame / m_sampleRate);
        m_flags |= SIF_DURATION;
    }
    return 1;
}

int32_t CSongInfo::FindFrameSync()
{
    uint32_t window = m_fileSize - m_streamOffset;
    if (window > kWindowSize)
        window = kWindowSize;
    // A piece at a time: the sync nearly always stands at the window's start,
    // so most files are done within the file's first buffered read.
    constexpr uint32_t kPiece = 512;
    uint8_t bytes[kWindowSize];
    uint32_t have = 0;
    uint32_t i = 0;
    while (have < window) {
        const uint32_t want = window - have < kPiece ? window - have : kPiece;
        if (Read(bytes + have, want) < want) {
            Seek(m_streamOffset);
            return 0;
        }
        have += want;
        for (; i + 1 < have; ++i) {
            if (bytes[i] == 0xFF && (bytes[i + 1] & 0xF0) == 0xF0 && (bytes[i + 1] & 0x06) == 0x02) {
                m_streamOffset += i;
                Seek(m_streamOffset);
                return 1;
            }
        }
    }
    return 0;
}

int32_t CSongInfo::DecodeFrameHeader()
{
    uint8_t h[4];
    if (Read(h, sizeof h) < sizeof h)
        return 0;
    if ((((h[0] << 8) | h[1]) & 0xFFF0) != 0xFFF0)
        return 0;
    m_headerVersion = (h[1] & 0x08) ? 1 : 2;
    if ((h[1] & 0x06) != 0x02)
        return 0;
    const uint32_t bitrateIndex = h[2] >> 4;
    const uint32_t sampleRateIndex = (h[2] >> 2) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || sampleRateIndex == 3)
        return 0;
    const uint32_t bitrate = kBitrates[m_headerVersion - 1][bitrateIndex];
    const uint32_t sampleRate = kSampleRates[m_headerVersion - 1][sampleRateIndex];
    const uint32_t padding = (h[2] >> 1) & 1;
    if (!m_bFirstFrameSeen) {
        m_bitrate = static_cast<uint16_t>(bitrate);
        m_sampleRate = static_cast<uint16_t>(sampleRate);
        m_flags |= SIF_BITRATE | SIF_SAMPLERATE;
        m_bFirstFrameSeen = 1;
    }
    const uint32_t frameLength = bitrate * 144000 / sampleRate + padding;
    m_frameCount = (m_fileSize - m_streamOffset) / frameLength;
    return 1;
}

int32_t CSongInfo::ReadVbrHeader()
{
    // Enough for a Xing header at 36 bytes (tag, flags, frames, bytes) and a
    // VBRI header at 36 (tag, version, delay, quality, bytes, frames).
    constexpr uint32_t kProbeSize = 36 + 18;
    uint8_t frame[kProbeSize] = {};
    Seek(m_streamOffset);
    const uint32_t got = Read(frame, kProbeSize);
    if (got < 4)
        return 0;
    const bool mono = (frame[3] >> 6) == 3;
    const uint32_t xingAt = m_headerVersion == 1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    const uint32_t samplesPerFrame = m_headerVersion == 1 ? 1152 : 576;

    uint32_t frames = 0;
    uint32_t bytes = 0;
    if (xingAt + 12 <= got && (std::memcmp(frame + xingAt, "Xing", 4) == 0 || std::memcmp(frame + xingAt, "Info", 4) == 0)) {
        const uint32_t flags = ReadBigEndian32(frame + xingAt + 4);
        if (!(flags & 0x1))
            return 0;
        frames = ReadBigEndian32(frame + xingAt + 8);
        // Info marks a constant bit rate: the first frame's rate stands.
        if ((flags & 0x2) && xingAt + 16 <= got && frame[xingAt] == 'X')
            bytes = ReadBigEndian32(frame + xingAt + 12);
    } else if (got >= 36 + 18 && std::memcmp(frame + 36, "VBRI", 4) == 0) {
        bytes = ReadBigEndian32(frame + 36 + 10);
        frames = ReadBigEndian32(frame + 36 + 14);
    } else {
        return 0;
    }

    m_frameCount = frames;
    if (frames > 0 && bytes > 0) {
        const uint64_t average = uint64_t{bytes} * 8 * m_sampleRate / (uint64_t{frames} * samplesPerFrame * 1000);
        if (average > 0 && average <= UINT16_MAX)
            m_bitrate = static_cast<uint16_t>(average);
    }
    return 1;
}
