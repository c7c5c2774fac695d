/*
 * Builds MP3 files in memory: MPEG frames with zero-filled bodies, VBR headers laid over such a
 * frame, and ID3, APE and Lyrics3 tags. Audio frames come from a FrameShape, which sets both the
 * header bits and the length. Tag frames are made first and joined, then wrapped by Tag, since its
 * header states the length of the content. Song follows that path to give a complete tagged file.
 */
#include "Mp3Builder.h"

#include <cstdio>

namespace mp3 {

namespace {

// Rows are picked by version minus 1, columns by the index written in the frame header. A zero
// entry has no usable rate, and FrameLength tests for it.
constexpr uint16_t kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr uint32_t kSampleRates[2][4] = {{44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}};

} // namespace

Bytes FrameHeader(const FrameShape& shape)
{
    Bytes h(4, '\0');
    h[0] = '\xFF';
    // Sync bits, the version bit, Layer III and the bit saying no checksum follows: 0xFB for
    // version 1, otherwise 0xF3.
    h[1] = static_cast<char>(0xF0 | (shape.version == 1 ? 0x08 : 0x00) | 0x02 | 0x01);
    h[2] = static_cast<char>((shape.bitrateIndex << 4) | (shape.sampleRateIndex << 2) | (shape.padding << 1));
    h[3] = static_cast<char>(shape.mono ? 0xC0 : 0x00);
    return h;
}

uint32_t FrameLength(const FrameShape& shape)
{
    const uint32_t bitrate = kBitrates[shape.version - 1][shape.bitrateIndex];
    const uint32_t rate = kSampleRates[shape.version - 1][shape.sampleRateIndex];
    // Headers the analysis rejects still get a body of ordinary length.
    if (bitrate == 0 || rate == 0)
        return 417;
    // The division rounds down: version 1 at 128 kbps and 44100 Hz gives 18432000 / 44100, so 417
    // bytes, or 418 with padding.
    return bitrate * 144000 / rate + shape.padding;
}

Bytes Frame(const FrameShape& shape)
{
    Bytes frame = FrameHeader(shape);
    frame.resize(FrameLength(shape), '\0');
    return frame;
}

Bytes Frames(int count, const FrameShape& shape)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out += Frame(shape);
    return out;
}

Bytes BigEndian32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Seven bits go in each byte, leaving the top bit clear: 300 becomes 00 00 02 2C. Bits above the
// lowest 28 are dropped.
Bytes Syncsafe32(uint32_t v)
{
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

Bytes XingFrame(const FrameShape& shape, std::string_view tag, uint32_t frames, uint32_t bytes)
{
    Bytes frame = Frame(shape);
    // The tag follows the 4 header bytes and the side information, which takes 32 bytes in version
    // 1 stereo, 17 in version 1 mono or version 2 stereo, and 9 in version 2 mono.
    const size_t at = shape.version == 1 ? (shape.mono ? 21 : 36) : (shape.mono ? 13 : 21);
    Bytes xing(tag);
    // Flag 1 says a frame count follows, flag 2 a byte count. With bytes zero, both the second
    // flag and its field are left out.
    xing += BigEndian32(bytes ? 0x3 : 0x1) + BigEndian32(frames);
    if (bytes)
        xing += BigEndian32(bytes);
    // Overwrites as many bytes as it inserts, so the frame keeps the length its header implies.
    frame.replace(at, xing.size(), xing);
    return frame;
}

Bytes VbriFrame(const FrameShape& shape, uint32_t frames, uint32_t bytes)
{
    Bytes frame = Frame(shape);
    Bytes vbri = "VBRI";
    // The length is passed explicitly because the literal contains zero bytes, at which it would
    // otherwise end.
    vbri += Bytes("\x00\x01\x00\x00\x00\x50", 6) + BigEndian32(bytes) + BigEndian32(frames);
    frame.replace(36, vbri.size(), vbri);
    return frame;
}

Bytes TextBody(uint8_t encoding, std::string_view text)
{
    return Bytes(1, static_cast<char>(encoding)) + Bytes(text);
}

// Writes code units as they come, so a surrogate pair stays two units. The mark uses the same byte
// order as the text: FF FE when little-endian.
Bytes Utf16(std::u16string_view text, bool bigEndian, bool withMark)
{
    Bytes out;
    auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    if (withMark)
        put(u'\xFEFF');
    for (char16_t u : text)
        put(u);
    return out;
}

// The size has only three bytes, so the body must be shorter than 16 MiB. It does not count the
// six header bytes.
Bytes Frame22(std::string_view id, std::string_view body)
{
    const auto n = static_cast<uint32_t>(body.size());
    return Bytes(id) + Bytes{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)} + Bytes(body);
}

Bytes Frame23(std::string_view id, std::string_view body, uint8_t formatFlags)
{
    return Bytes(id) + BigEndian32(static_cast<uint32_t>(body.size())) + Bytes{'\0', static_cast<char>(formatFlags)}
        + Bytes(body);
}

Bytes Frame24(std::string_view id, std::string_view body, uint8_t formatFlags)
{
    return Bytes(id) + Syncsafe32(static_cast<uint32_t>(body.size())) + Bytes{'\0', static_cast<char>(formatFlags)}
        + Bytes(body);
}

Bytes TagHeader(uint8_t version, uint32_t size, uint8_t flags)
{
    return Bytes("ID3") + Bytes{static_cast<char>(version), '\0', static_cast<char>(flags)} + Syncsafe32(size);
}

// The stated size covers content and padding but not the ten bytes of the tag header.
Bytes Tag(uint8_t version, std::string_view content, uint32_t padding, uint8_t flags)
{
    return TagHeader(version, static_cast<uint32_t>(content.size() + padding), flags) + Bytes(content)
        + Bytes(padding, '\0');
}

// Fields sit at fixed places, 30 bytes apart. A longer title or artist would run into the next
// field, and the zeros left over end a shorter one.
Bytes Id3v1(std::string_view title, std::string_view artist, std::string_view album)
{
    Bytes tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(33, artist.size(), artist);
    tag.replace(63, album.size(), album);
    return tag;
}

Bytes TagWithFooter(std::string_view content, uint8_t flags)
{
    const auto size = static_cast<uint32_t>(content.size());
    // The footer repeats the header's fields under the reversed mark "3DI". The size counts
    // neither of them.
    const Bytes header = TagHeader(4, size, flags | 0x10);
    return header + Bytes(content) + "3DI" + header.substr(3);
}

namespace {

Bytes Little32(uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

} // namespace

// One 32-byte layout serves as both header and footer; only the flags tell them apart.
Bytes ApeFooter(uint32_t size, uint32_t itemCount, uint32_t flags)
{
    return "APETAGEX" + Little32(2000) + Little32(size) + Little32(itemCount) + Little32(flags) + Bytes(8, '\0');
}

Bytes ApeTag(const std::vector<std::pair<std::string, std::string>>& items, bool withHeader)
{
    Bytes body;
    for (const auto& [key, value] : items)
        body += Little32(static_cast<uint32_t>(value.size())) + Little32(0) + key + '\0' + value;
    // The 32 added bytes are the footer's. A header, if present, is not counted.
    const auto size = static_cast<uint32_t>(body.size() + 32);
    const auto count = static_cast<uint32_t>(items.size());
    // Flags: bit 31 a header is present, bit 29 this is the header.
    const uint32_t present = withHeader ? 0x80000000u : 0;
    const Bytes header = withHeader ? ApeFooter(size, count, present | 0x20000000u) : Bytes();
    return header + body + ApeFooter(size, count, present);
}

Bytes Lyrics3v2(std::string_view fields)
{
    const Bytes block = "LYRICSBEGIN" + Bytes(fields);
    char size[8];
    // The six digits count LYRICSBEGIN and the fields, but not themselves or the closing mark:
    // three bytes of fields give 000014.
    std::snprintf(size, sizeof size, "%06zu", block.size());
    return block + size + "LYRICS200";
}

Bytes Unsynchronise(std::string_view bytes)
{
    Bytes out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        const bool ff = static_cast<uint8_t>(bytes[i]) == 0xFF;
        // A zero is put after FF when the next byte could complete a sync pattern, is itself zero,
        // or does not exist: FF FB becomes FF 00 FB, while FF 41 stays unchanged.
        if (ff && (i + 1 == bytes.size() || (static_cast<uint8_t>(bytes[i + 1]) & 0xE0) == 0xE0 || bytes[i + 1] == '\0'))
            out += '\0';
    }
    return out;
}

Bytes Song(std::string_view title, std::string_view artist, std::string_view album, std::string_view genre, int frames,
           std::string_view moreFrames)
{
    // An empty text still gets its frame, holding just the encoding byte. Anything in moreFrames
    // must already be built in the version 3 layout.
    const Bytes content = Frame23("TIT2", TextBody(0, title)) + Frame23("TPE1", TextBody(0, artist))
        + Frame23("TALB", TextBody(0, album)) + Frame23("TCON", TextBody(0, genre)) + Bytes(moreFrames);
    return Tag(3, content, 64) + Frames(frames);
}

} // namespace mp3
