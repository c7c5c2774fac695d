// The MPEG stream steps of the MP3 reader: the frame sync, the first frame's
// header and a VBR header.
#include "songs/MpegStream.h"

#include "songs/Id3Frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kWindowSize = 4096;

// Layer III bit rates in kbit/s by index 1 to 14.
constexpr uint16_t kBitrates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint16_t kSampleRates[2][3] = {
    {44100, 48000, 32000},
    {22050, 24000, 16000},
};

// The stream of one file being read into the facts.
class MpegStream {
public:
    MpegStream(CFile& file, SongFacts& facts) : m_file(file), m_facts(facts) {}

    bool Read();

private:
    int32_t FindFrameSync();
    int32_t DecodeFrameHeader();
    int32_t ReadVbrHeader();

    CFile& m_file;
    SongFacts& m_facts;
    uint8_t m_headerVersion = 0;
};

} // namespace

bool MpegStream::Read()
{
    if (!FindFrameSync())
        return false;
    uint32_t samplesPerFrame = 1152;
    if (DecodeFrameHeader() && ReadVbrHeader())
        samplesPerFrame = m_headerVersion == 1 ? 1152 : 576;
    if (m_facts.frameCount > 0 && m_facts.sampleRate > 0) {
        // 64-bit product: long files would otherwise wrap around.
        m_facts.duration = static_cast<uint32_t>(uint64_t{m_facts.frameCount} * samplesPerFrame / m_facts.sampleRate);
        m_facts.flags |= SIF_DURATION;
    }
    return true;
}

namespace {

// The longest Layer III frame: 320 kbit/s at 32 kHz, padded.
constexpr uint32_t kMaxFrameLength = 144 * 320000 / 32000 + 1;

bool IsSync(const uint8_t* b)
{
    return b[0] == 0xFF && (b[1] & 0xF0) == 0xF0 && (b[1] & 0x06) == 0x02;
}

// The length of the frame whose header starts at b, as its stream really
// lays frames out (MPEG-2 frames hold half the samples); 0 when the header
// gives none.
uint32_t ChainLength(const uint8_t* b)
{
    const uint32_t version = (b[1] & 0x08) ? 1 : 2;
    const uint32_t bitrateIndex = b[2] >> 4;
    const uint32_t sampleRateIndex = (b[2] >> 2) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || sampleRateIndex == 3)
        return 0;
    const uint32_t perSecond = version == 1 ? 144000 : 72000;
    return kBitrates[version - 1][bitrateIndex] * perSecond / kSampleRates[version - 1][sampleRateIndex] +
        ((b[2] >> 1) & 1);
}

// Whether the header at next can follow the one at first in one stream.
bool Follows(const uint8_t* first, const uint8_t* next)
{
    return IsSync(next) && (next[1] & 0x0E) == (first[1] & 0x0E) && (next[2] & 0x0C) == (first[2] & 0x0C)
        && ChainLength(next) != 0;
}

} // namespace

int32_t MpegStream::FindFrameSync()
{
    const uint64_t left = m_facts.fileSize - m_facts.streamOffset;
    const uint32_t window = left > kWindowSize ? kWindowSize : static_cast<uint32_t>(left);
    // A candidate is taken when the next frame's header follows it where
    // its length says; that may lie past the window.
    const uint64_t beyond = uint64_t{kWindowSize} + kMaxFrameLength + 4;
    const uint32_t reach = static_cast<uint32_t>(left > beyond ? beyond : left);
    // A piece at a time: the sync nearly always stands at the window's start,
    // so most files are done within the file's first buffered read.
    constexpr uint32_t kPiece = 512;
    uint8_t bytes[kWindowSize + kMaxFrameLength + 4];
    uint32_t have = 0;
    bool failed = false;
    const auto readTo = [&](uint32_t want) {
        while (!failed && have < want) {
            const uint32_t piece = reach - have < kPiece ? reach - have : kPiece;
            failed = m_file.Read(bytes + have, piece) < piece;
            have += piece;
        }
        return !failed;
    };
    // The first candidate that starts a chain of two frames is the stream;
    // where none does, the first candidate stands (a lone header before
    // zeros, a file too short for two frames).
    int64_t first = -1;
    int64_t chained = -1;
    for (uint32_t i = 0; i + 1 < window && chained < 0; ++i) {
        if (!readTo(i + 2))
            break;
        if (!IsSync(bytes + i))
            continue;
        if (first < 0)
            first = i;
        const uint32_t length = i + 4 <= reach && readTo(i + 4) ? ChainLength(bytes + i) : 0;
        if (length != 0 && uint64_t{i} + length + 4 <= reach && readTo(i + length + 4) && Follows(bytes + i, bytes + i + length))
            chained = i;
    }
    const int64_t found = failed ? -1 : chained >= 0 ? chained : first;
    if (found >= 0)
        m_facts.streamOffset += static_cast<uint32_t>(found);
    m_file.Seek(m_facts.streamOffset);
    return found >= 0 ? 1 : 0;
}

int32_t MpegStream::DecodeFrameHeader()
{
    uint8_t h[4];
    if (m_file.Read(h, sizeof h) < sizeof h)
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
    m_facts.bitrate = static_cast<uint16_t>(bitrate);
    m_facts.sampleRate = static_cast<uint16_t>(sampleRate);
    m_facts.flags |= SIF_BITRATE | SIF_SAMPLERATE;
    m_facts.format = SongFormat::Mp3;
    const uint32_t frameLength = bitrate * 144000 / sampleRate + padding;
    // In 64 bits: a file may hold 4 GiB and more.
    m_facts.frameCount = static_cast<uint32_t>(
        std::min<uint64_t>((m_facts.fileSize - m_facts.streamOffset) / frameLength, UINT32_MAX));
    return 1;
}

int32_t MpegStream::ReadVbrHeader()
{
    // Enough for a Xing header at 36 bytes (tag, flags, frames, bytes) and a
    // VBRI header at 36 (tag, version, delay, quality, bytes, frames).
    constexpr uint32_t kProbeSize = 36 + 18;
    uint8_t frame[kProbeSize] = {};
    m_file.Seek(m_facts.streamOffset);
    const uint32_t got = m_file.Read(frame, kProbeSize);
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

    m_facts.frameCount = frames;
    if (frames > 0 && bytes > 0) {
        const uint64_t average = uint64_t{bytes} * 8 * m_facts.sampleRate / (uint64_t{frames} * samplesPerFrame * 1000);
        if (average > 0 && average <= UINT16_MAX)
            m_facts.bitrate = static_cast<uint16_t>(average);
    }
    return 1;
}

bool ReadMpegStream(CFile& file, SongFacts& facts)
{
    return MpegStream(file, facts).Read();
}
