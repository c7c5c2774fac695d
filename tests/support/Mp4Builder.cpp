/*
 * Assembles an MP4 song from the inside out: each atom is built around a finished body, so its
 * size is known when its header is written and nothing is patched later. Moov nests the fixture's
 * timing, sample entry and tag items this way, and Song sets the result before or after a filler
 * mdat. No state is kept between calls, so the fixture alone decides the bytes.
 */
#include "Mp4Builder.h"

namespace mp4 {

Bytes Be16(uint32_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

Bytes Be32(uint32_t value)
{
    return Be16(value >> 16) + Be16(value & 0xFFFF);
}

Bytes Be64(uint64_t value)
{
    return Be32(static_cast<uint32_t>(value >> 32)) + Be32(static_cast<uint32_t>(value));
}

Bytes Atom(std::string_view type, std::string_view body)
{
    // The size counts its own 8-byte header, so a 5-byte body gives 13.
    return Be32(static_cast<uint32_t>(8 + body.size())) + std::string(type) + std::string(body);
}

Bytes FullAtom(std::string_view type, uint8_t version, std::string_view body)
{
    return Atom(type, Bytes(1, static_cast<char>(version)) + Bytes(3, '\0') + std::string(body));
}

Bytes Item(std::string_view name, uint32_t dataType, std::string_view value)
{
    // The zero word after the type is the locale. A 3-byte value makes a data atom of 19 bytes and
    // an item of 27.
    return Atom(name, Atom("data", Be32(dataType) + Be32(0) + std::string(value)));
}

Bytes TextItem(std::string_view name, std::string_view utf8)
{
    return Item(name, 1, utf8);
}

namespace {

Bytes Times(const SongFixture& fixture, uint32_t timescale, uint64_t duration)
{
    // The 64-bit layout is only readable under version 1 of the enclosing full atom, which Moov
    // picks from the same flag.
    if (fixture.wideTimes)
        return Be64(0) + Be64(0) + Be32(timescale) + Be64(duration);
    return Be32(0) + Be32(0) + Be32(timescale) + Be32(static_cast<uint32_t>(duration));
}

Bytes Descriptor(uint8_t tag, std::string_view body)
{
    // Lengths written in the four-byte form encoders use.
    const auto n = static_cast<uint32_t>(body.size());
    // Seven bits go in each byte, with the high bit set on all but the last: 200 becomes 80 80 81
    // 48.
    return Bytes(1, static_cast<char>(tag)) + static_cast<char>(0x80 | ((n >> 21) & 0x7F))
        + static_cast<char>(0x80 | ((n >> 14) & 0x7F)) + static_cast<char>(0x80 | ((n >> 7) & 0x7F))
        + static_cast<char>(n & 0x7F) + std::string(body);
}

// AAC LC, two channels, at rate: by its index where it has one, else
// written out in 24 bits.
Bytes AacConfig(uint32_t rate)
{
    static constexpr uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000, 7350};
    // 15 marks a rate outside the table; the rate itself then follows the index.
    uint32_t index = 15;
    for (uint32_t i = 0; i < 13; ++i)
        if (kRates[i] == rate)
            index = i;
    uint64_t bits = 2; // object type
    int count = 5;
    bits = bits << 4 | index;
    count += 4;
    if (index == 15) {
        bits = bits << 24 | (rate & 0xFFFFFF);
        count += 24;
    }
    bits = bits << 4 | 2; // channels
    count += 4;
    bits <<= 3; // frame length, core coder, extension flags
    count += 3;
    Bytes out;
    const int whole = (count + 7) / 8;
    // Left-aligns the fields in whole bytes. For 44100 the index is 4 and the 16 bits come out as
    // 12 10; an unlisted rate takes 40 bits, five bytes.
    bits <<= whole * 8 - count;
    for (int i = whole - 1; i >= 0; --i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

Bytes SampleEntry(const SongFixture& fixture)
{
    // The shift keeps the low 16 bits of the rate, so 96000 would be stored as 30464.
    Bytes entry = Bytes(6, '\0') + Be16(1) + Bytes(8, '\0') + Be16(2) + Be16(16) + Be32(0) + Be32(fixture.entryRate << 16);
    if (fixture.entry == "alac") {
        if (fixture.alacRate != 0) {
            const Bytes config = Be32(4096) + Bytes(1, '\0') + Bytes(1, 16) + Bytes(1, 40) + Bytes(1, 10) + Bytes(1, 14)
                + Bytes(1, 2) + Be16(255) + Be32(0) + Be32(0) + Be32(fixture.alacRate);
            entry += FullAtom("alac", 0, config);
        }
    } else {
        const Bytes decoderConfig = Bytes(1, 0x40) + Bytes(1, 0x15) + Bytes(3, '\0') + Be32(fixture.averageBitrate)
            + Be32(fixture.averageBitrate) + Descriptor(0x05, AacConfig(fixture.aacConfigRate));
        entry += FullAtom("esds", 0, Descriptor(0x03, Be16(1) + Bytes(1, '\0') + Descriptor(0x04, decoderConfig)
                                                          + Descriptor(0x06, "\x02")));
    }
    return Atom(fixture.entry, entry);
}

} // namespace

Bytes Moov(const SongFixture& fixture)
{
    const uint8_t version = fixture.wideTimes ? 1 : 0;
    // The movie header counts in milliseconds: 154350 units at 44100 become 3500. The fixture's
    // timescale must not be 0.
    const Bytes mvhd = FullAtom("mvhd", version, Times(fixture, 1000, fixture.duration * 1000 / fixture.timescale) + Bytes(80, '\0'));
    const Bytes stsd = FullAtom("stsd", 0, Be32(1) + SampleEntry(fixture));
    const Bytes stbl = Atom("stbl", stsd + FullAtom("stsz", 0, Be32(0) + Be32(0)));
    const Bytes mdia = Atom("mdia", FullAtom("mdhd", version, Times(fixture, fixture.timescale, fixture.duration) + Be32(0))
                                        + FullAtom("hdlr", 0, Be32(0) + "soun" + Bytes(12, '\0') + "SoundHandler" + '\0')
                                        + Atom("minf", stbl));
    const Bytes trak = Atom("trak", FullAtom("tkhd", 0, Bytes(80, '\0')) + mdia);
    Bytes ilst;
    for (const Bytes& item : fixture.items)
        ilst += item;
    const Bytes meta = FullAtom("meta", 0, FullAtom("hdlr", 0, Be32(0) + "mdirappl" + Bytes(9, '\0')) + Atom("ilst", ilst));
    return Atom("moov", mvhd + trak + Atom("udta", meta));
}

Bytes Song(const SongFixture& fixture)
{
    const Bytes ftyp = Atom("ftyp", "M4A " + Be32(512) + "M4A isomiso2");
    const Bytes mdat = Atom("mdat", Bytes(fixture.mediaBytes, '\x21'));
    // The sample table holds no chunk offsets, so moov can stand on either side of mdat unchanged.
    return fixture.moovFirst ? ftyp + Moov(fixture) + mdat : ftyp + mdat + Moov(fixture);
}

Bytes TaggedSong(std::string_view title, std::string_view artist, std::string_view album, std::string_view genre)
{
    SongFixture fixture;
    // The split literals keep the hex escape from swallowing the A of ART and the a of alb as
    // further digits.
    fixture.items = {TextItem("\xA9nam", title), TextItem("\xA9" "ART", artist), TextItem("\xA9" "alb", album),
                  TextItem("\xA9gen", genre)};
    return Song(fixture);
}

} // namespace mp4
