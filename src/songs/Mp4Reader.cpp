#include "songs/Mp4Reader.h"

#include "platform/TextCodec.h"
#include "songs/GenreNames.h"
#include "songs/TagNumbers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Enough for any real file; a crafted one of countless tiny atoms costs no
// more than this many header reads.
constexpr int kMaxAtoms = 4096;
constexpr uint32_t kMaxBodyBytes = kMaxTagTextBytes;
constexpr uint32_t kMediaKindPodcast = 21;

constexpr uint32_t Fourcc(const char (&s)[5])
{
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16)
        | (uint32_t{static_cast<uint8_t>(s[2])} << 8) | static_cast<uint8_t>(s[3]);
}

uint64_t ReadBig(const uint8_t* p, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// A body held in memory, read with bounds checks.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : m_bytes(bytes) {}
    bool Has(size_t offset, size_t count) const { return offset <= m_bytes.size() && count <= m_bytes.size() - offset; }
    uint64_t Big(size_t offset, size_t count) const
    {
        return ReadBig(reinterpret_cast<const uint8_t*>(m_bytes.data()) + offset, count);
    }
    std::string_view From(size_t offset) const { return m_bytes.substr(std::min(offset, m_bytes.size())); }

private:
    std::string_view m_bytes;
};

struct Atom {
    uint32_t type = 0;
    uint64_t body = 0; // file offset of the body
    uint64_t end = 0;  // file offset just past the atom, within its parent
};

struct Track {
    uint32_t handler = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    uint32_t entry = 0;       // the first sample entry's type
    uint32_t entryRate = 0;   // its 16-bit sample rate field, 0 when unknown
    uint32_t alacRate = 0;    // the Apple Lossless configuration's rate: exact
    uint32_t aacRate = 0;     // the AAC configuration's rate (the core's, without SBR)
    uint32_t averageBitrate = 0; // bits per second, from esds
};

// The facts a 'mvhd' or 'mdhd' body gives: both start with the same fields.
bool ReadTimes(const Bytes& body, uint32_t& timescale, uint64_t& duration)
{
    if (!body.Has(0, 1))
        return false;
    const bool wide = body.Big(0, 1) == 1;
    const size_t at = wide ? 20 : 12;
    if (!body.Has(at, wide ? 12 : 8))
        return false;
    timescale = static_cast<uint32_t>(body.Big(at, 4));
    duration = body.Big(at + 4, wide ? 8 : 4);
    return true;
}

// An MPEG-4 descriptor length: up to four bytes of seven bits each.
bool ReadDescriptorLength(const Bytes& bytes, size_t& at, size_t& length)
{
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (!bytes.Has(at, 1))
            return false;
        const auto b = static_cast<uint8_t>(bytes.Big(at++, 1));
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return true;
}

// The sampling rate of an AAC AudioSpecificConfig: object type (5 bits, or
// 31 and 6 more), then a rate index (4 bits) or, at 15, the rate (24 bits).
uint32_t AacConfigRate(const Bytes& config)
{
    static constexpr uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000, 7350};
    // The first 40 bits at most, the most a rate needs, left-aligned.
    size_t count = 0;
    while (count < 5 && config.Has(count, 1))
        ++count;
    if (count == 0)
        return 0;
    const uint64_t bits = config.Big(0, count) << (8 * (5 - count));
    size_t at = 5;
    if ((bits >> 35) == 31)
        at += 6;
    if (at + 4 > 8 * count)
        return 0;
    const auto index = static_cast<uint32_t>((bits >> (40 - at - 4)) & 0xF);
    if (index == 15)
        return at + 4 + 24 <= 8 * count ? static_cast<uint32_t>((bits >> (40 - at - 4 - 24)) & 0xFFFFFF) : 0;
    return index < 13 ? kRates[index] : 0;
}

// The average bit rate and the AAC configuration's rate of an 'esds' body:
// ES descriptor, then its decoder configuration descriptor, which holds the
// decoder's specific information.
void ReadEsds(const Bytes& esds, Track& track)
{
    size_t at = 4; // version and flags
    size_t length = 0;
    if (!esds.Has(at, 1) || esds.Big(at++, 1) != 0x03 || !ReadDescriptorLength(esds, at, length) || !esds.Has(at, 3))
        return;
    const auto flags = static_cast<uint8_t>(esds.Big(at + 2, 1));
    at += 3;
    if (flags & 0x80)
        at += 2; // stream dependence
    if (flags & 0x40) {
        if (!esds.Has(at, 1))
            return;
        at += 1 + esds.Big(at, 1); // URL
    }
    if (flags & 0x20)
        at += 2; // OCR stream
    if (!esds.Has(at, 1) || esds.Big(at++, 1) != 0x04 || !ReadDescriptorLength(esds, at, length) || !esds.Has(at, 13))
        return;
    track.averageBitrate = static_cast<uint32_t>(esds.Big(at + 9, 4));
    at += 13;
    if (esds.Has(at, 1) && esds.Big(at++, 1) == 0x05 && ReadDescriptorLength(esds, at, length))
        track.aacRate = AacConfigRate(Bytes(esds.From(at).substr(0, length)));
}

// The track's sample rate. The entry's field holds 16 bits: a rate past
// them comes from the codec's own configuration, or from the media header's
// time scale where the AAC configuration agrees with it (itself, or half of
// it with SBR) or is missing; where neither is sure, 0.
uint32_t SampleRate(const Track& track)
{
    if (track.alacRate != 0)
        return track.alacRate;
    if (track.timescale > std::numeric_limits<uint16_t>::max()) {
        if (track.aacRate == 0 || track.aacRate == track.timescale || track.aacRate * 2 == track.timescale)
            return track.timescale;
        return track.aacRate > std::numeric_limits<uint16_t>::max() ? track.aacRate : 0;
    }
    return track.entryRate != 0 ? track.entryRate : track.timescale;
}

bool IsAacEntry(uint32_t type)
{
    // 'drms' and 'enca' are protected AAC (older store purchases, .m4p).
    return type == Fourcc("mp4a") || type == Fourcc("drms") || type == Fourcc("enca");
}

class Mp4Walk {
public:
    explicit Mp4Walk(CFile& file) : m_file(file) {}
    SongFacts Read();

private:
    bool Next(uint64_t at, uint64_t limit, Atom& atom);
    void Walk(uint64_t from, uint64_t to, uint32_t parent);
    void OnAtom(const Atom& atom, uint32_t parent);
    void WalkMeta(const Atom& meta);
    // The first bytes of an atom's body, at most max; cut tells whether the
    // body held more.
    std::string Load(const Atom& atom, uint32_t max, bool* cut = nullptr);
    void ReadSampleDescription(const Atom& stsd);
    void ReadSampleEntry(Track& track, const Bytes& entry);
    void ReadItem(uint32_t item, const Atom& data);
    void StoreText(uint32_t flag, std::string& field, uint32_t type, std::string_view value, TextEnd end);
    void Finish();

    CFile& m_file;
    int m_atoms = 0;
    uint64_t m_mediaBytes = 0;
    uint32_t m_movieTimescale = 0;
    uint64_t m_movieDuration = 0;
    std::vector<Track> m_tracks;
    std::string m_numberedGenre;
    SongFacts m_facts;
};

SongFacts Mp4Walk::Read()
{
    m_facts.fileSize = m_file.GetLength();
    // The first bytes tell an AppleDouble companion named like the song.
    uint8_t first[4] = {};
    m_file.Seek(0);
    m_file.Read(first, sizeof first);
    m_facts.appleDouble = IsAppleDoubleStart(first, m_facts.fileSize);
    Walk(0, m_file.GetLength(), 0);
    Finish();
    m_facts.audio = m_facts.format != SongFormat::Unknown;
    return std::move(m_facts);
}

bool Mp4Walk::Next(uint64_t at, uint64_t limit, Atom& atom)
{
    uint8_t header[16];
    if (++m_atoms > kMaxAtoms || limit < 8 || at > limit - 8)
        return false;
    m_file.Seek(at);
    if (m_file.Read(header, 8) < 8)
        return false;
    uint64_t size = ReadBig(header, 4);
    uint64_t headerSize = 8;
    if (size == 1) {
        if (limit - at < 16 || m_file.Read(header + 8, 8) < 8)
            return false;
        size = ReadBig(header + 8, 8);
        headerSize = 16;
    } else if (size == 0) {
        size = limit - at; // to the end of the parent
    }
    if (size < headerSize)
        return false;
    atom.type = static_cast<uint32_t>(ReadBig(header + 4, 4));
    atom.body = at + headerSize;
    atom.end = size > limit - at ? limit : at + size;
    return true;
}

void Mp4Walk::Walk(uint64_t from, uint64_t to, uint32_t parent)
{
    Atom atom;
    for (uint64_t at = from; Next(at, to, atom); at = atom.end)
        OnAtom(atom, parent);
}

// Only the known containers are entered, each along one fixed path
// (moov/trak/mdia/minf/stbl, moov/udta/meta/ilst), so the nesting is bounded
// however the atoms nest.
void Mp4Walk::OnAtom(const Atom& atom, uint32_t parent)
{
    const uint32_t type = atom.type;
    switch (parent) {
    case 0:
        if (type == Fourcc("moov"))
            Walk(atom.body, atom.end, type);
        else if (type == Fourcc("mdat"))
            m_mediaBytes += atom.end - atom.body; // passed over, never read
        break;
    case Fourcc("moov"):
        if (type == Fourcc("mvhd")) {
            ReadTimes(Bytes(Load(atom, 32)), m_movieTimescale, m_movieDuration);
        } else if (type == Fourcc("trak")) {
            m_tracks.emplace_back();
            Walk(atom.body, atom.end, type);
        } else if (type == Fourcc("udta")) {
            Walk(atom.body, atom.end, type);
        } else if (type == Fourcc("meta")) {
            WalkMeta(atom);
        }
        break;
    case Fourcc("trak"):
        if (type == Fourcc("mdia"))
            Walk(atom.body, atom.end, type);
        break;
    case Fourcc("mdia"):
        if (type == Fourcc("mdhd")) {
            ReadTimes(Bytes(Load(atom, 32)), m_tracks.back().timescale, m_tracks.back().duration);
        } else if (type == Fourcc("hdlr")) {
            const std::string body = Load(atom, 12);
            if (Bytes(body).Has(8, 4))
                m_tracks.back().handler = static_cast<uint32_t>(Bytes(body).Big(8, 4));
        } else if (type == Fourcc("minf")) {
            Walk(atom.body, atom.end, type);
        }
        break;
    case Fourcc("minf"):
        if (type == Fourcc("stbl"))
            Walk(atom.body, atom.end, type);
        break;
    case Fourcc("stbl"):
        if (type == Fourcc("stsd"))
            ReadSampleDescription(atom);
        break;
    case Fourcc("udta"):
        if (type == Fourcc("meta"))
            WalkMeta(atom);
        break;
    case Fourcc("meta"):
        if (type == Fourcc("ilst"))
            Walk(atom.body, atom.end, type);
        break;
    case Fourcc("ilst"): {
        // Each item holds its value in 'data' atoms.
        Atom data;
        for (uint64_t at = atom.body; Next(at, atom.end, data); at = data.end)
            if (data.type == Fourcc("data"))
                ReadItem(type, data);
        break;
    }
    default:
        break;
    }
}

void Mp4Walk::WalkMeta(const Atom& meta)
{
    // An ISO 'meta' starts with version and flags; a QuickTime one goes
    // straight to its children ('hdlr' first).
    const std::string head = Load(meta, 8);
    const bool quickTime = head.size() == 8 && std::memcmp(head.data() + 4, "hdlr", 4) == 0;
    Walk(meta.body + (quickTime ? 0 : 4), meta.end, Fourcc("meta"));
}

std::string Mp4Walk::Load(const Atom& atom, uint32_t max, bool* cut)
{
    const uint64_t size = atom.end - atom.body;
    std::string body(static_cast<size_t>(std::min<uint64_t>(size, max)), '\0');
    m_file.Seek(atom.body);
    body.resize(m_file.Read(body.data(), static_cast<uint32_t>(body.size())));
    if (cut != nullptr)
        *cut = size > body.size();
    return body;
}

void Mp4Walk::ReadSampleDescription(const Atom& stsd)
{
    Track& track = m_tracks.back();
    if (track.entry != 0)
        return;
    const std::string held = Load(stsd, kMaxBodyBytes);
    const Bytes body(held);
    // Version and flags, entry count, then the first entry as an atom.
    if (!body.Has(8, 8))
        return;
    const uint64_t size = body.Big(8, 4);
    if (size < 8)
        return;
    track.entry = static_cast<uint32_t>(body.Big(12, 4));
    ReadSampleEntry(track, Bytes(body.From(8).substr(0, static_cast<size_t>(size))));
}

void Mp4Walk::ReadSampleEntry(Track& track, const Bytes& entry)
{
    // Audio sample entry: header (8), reserved (6), data reference (2),
    // version (2), revision (2), vendor (4), channels (2), sample size (2),
    // compression id (2), packet size (2), sample rate 16.16 (4). QuickTime
    // versions 1 and 2 add 16 and 36 bytes before the child atoms.
    if (!entry.Has(32, 4))
        return;
    const uint64_t version = entry.Big(16, 2);
    if (version == 0 || version == 1)
        track.entryRate = static_cast<uint32_t>(entry.Big(32, 4) >> 16);
    size_t at = version == 1 ? 52 : version == 2 ? 72 : 36;
    // Child atoms of the entry, one level of 'wave' (QuickTime) included.
    for (int guard = 0; entry.Has(at, 8) && guard < 64; ++guard) {
        const uint64_t size = entry.Big(at, 4);
        const auto type = static_cast<uint32_t>(entry.Big(at + 4, 4));
        if (size < 8 || !entry.Has(at, static_cast<size_t>(size)))
            return;
        const Bytes child(entry.From(at + 8).substr(0, static_cast<size_t>(size - 8)));
        if (type == Fourcc("esds")) {
            ReadEsds(child, track);
        } else if (type == Fourcc("alac") && child.Has(24, 4) && child.Big(24, 4) != 0) {
            // ALACSpecificConfig after version and flags; its rate is exact
            // where the entry's 16-bit field is not.
            track.alacRate = static_cast<uint32_t>(child.Big(24, 4));
        } else if (type == Fourcc("wave")) {
            at += 8;
            continue;
        }
        at += static_cast<size_t>(size);
    }
}

void Mp4Walk::ReadItem(uint32_t item, const Atom& data)
{
    bool cut = false;
    const std::string held = Load(data, kMaxBodyBytes + 8, &cut);
    const Bytes body(held);
    // Version (1), type (3), locale (4), then the value.
    if (!body.Has(0, 8))
        return;
    const auto type = static_cast<uint32_t>(body.Big(0, 4) & 0xFFFFFF);
    const std::string_view value = body.From(8);
    const TextEnd end = cut ? TextEnd::MayBeCut : TextEnd::Whole;
    const Bytes number(value);
    const auto integer = [&]() { return value.size() <= 8 ? number.Big(0, value.size()) : 0; };
    switch (item) {
    case Fourcc("\xA9nam"):
        StoreText(SIF_TITLE, m_facts.title, type, value, end);
        break;
    case Fourcc("\xA9" "ART"):
        StoreText(SIF_ARTIST, m_facts.artist, type, value, end);
        break;
    case Fourcc("\xA9" "alb"):
        StoreText(SIF_ALBUM, m_facts.album, type, value, end);
        break;
    case Fourcc("\xA9gen"):
        StoreText(SIF_GENRE, m_facts.genre, type, value, end);
        break;
    case Fourcc("aART"):
        StoreText(0, m_facts.albumArtist, type, value, end);
        break;
    case Fourcc("sonm"):
        StoreText(0, m_facts.titleSort, type, value, end);
        break;
    case Fourcc("soar"):
        StoreText(0, m_facts.artistSort, type, value, end);
        break;
    case Fourcc("soal"):
        StoreText(0, m_facts.albumSort, type, value, end);
        break;
    case Fourcc("soaa"):
        StoreText(0, m_facts.albumArtistSort, type, value, end);
        break;
    case Fourcc("cpil"):
        m_facts.compilation = integer() != 0;
        break;
    case Fourcc("trkn"):
    case Fourcc("disk"):
        // Reserved (2), number (2), count (2).
        if (number.Has(2, 2))
            (item == Fourcc("trkn") ? m_facts.track : m_facts.disc) = static_cast<uint32_t>(number.Big(2, 2));
        break;
    case Fourcc("\xA9" "day"):
        if (type == 1)
            m_facts.year = YearOfText(value);
        break;
    case Fourcc("gnre"):
        // The ID3v1 genre number plus one.
        if (number.Has(0, 2) && number.Big(0, 2) >= 1)
            m_numberedGenre = GenreName(static_cast<uint32_t>(number.Big(0, 2) - 1));
        break;
    case Fourcc("pcst"):
        if (integer() == 1)
            m_facts.podcast = true;
        break;
    case Fourcc("stik"):
        if (integer() == kMediaKindPodcast)
            m_facts.podcast = true;
        break;
    default:
        break;
    }
}

void Mp4Walk::StoreText(uint32_t flag, std::string& field, uint32_t type, std::string_view value, TextEnd end)
{
    if (type == 1)
        field = SanitizeUtf8(value, end);
    else if (type == 2)
        field = Utf16ToUtf8(reinterpret_cast<const uint8_t*>(value.data()), value.size(), true, end);
    else
        return; // not a text
    field.resize(CutAtCharBoundary(field, kMaxTagTextBytes).size());
    m_facts.flags |= flag;
}

void Mp4Walk::Finish()
{
    if (!(m_facts.flags & SIF_GENRE) && !m_numberedGenre.empty()) {
        m_facts.genre = m_numberedGenre;
        m_facts.flags |= SIF_GENRE;
    }
    if ((m_facts.flags & SIF_GENRE) && m_facts.genre == "Podcast")
        m_facts.podcast = true;

    // The sound track; else the first track with an audio sample entry.
    const Track* track = nullptr;
    for (const Track& t : m_tracks)
        if (track == nullptr && t.handler == Fourcc("soun"))
            track = &t;
    for (const Track& t : m_tracks)
        if (track == nullptr && (IsAacEntry(t.entry) || t.entry == Fourcc("alac")))
            track = &t;

    uint32_t timescale = m_movieTimescale;
    uint64_t duration = m_movieDuration;
    if (track != nullptr && track->timescale != 0) {
        timescale = track->timescale;
        duration = track->duration;
    }
    if (timescale != 0 && duration != 0 && duration / timescale <= std::numeric_limits<uint32_t>::max()) {
        m_facts.duration = static_cast<uint32_t>(duration / timescale);
        m_facts.flags |= SIF_DURATION;
    }
    if (track == nullptr)
        return;

    if (IsAacEntry(track->entry))
        m_facts.format = SongFormat::Aac;
    else if (track->entry == Fourcc("alac"))
        m_facts.format = SongFormat::Alac;

    if (const uint32_t rate = SampleRate(*track); rate != 0) {
        m_facts.sampleRate = rate;
        m_facts.flags |= SIF_SAMPLERATE;
    }

    uint64_t kbps = (uint64_t{track->averageBitrate} + 500) / 1000;
    if (kbps == 0 && (m_facts.flags & SIF_DURATION) && m_mediaBytes != 0) {
        // Exact seconds as timescale units: bytes * 8 * timescale / duration.
        const long double seconds = static_cast<long double>(duration) / timescale;
        kbps = static_cast<uint64_t>(static_cast<long double>(m_mediaBytes) * 8 / seconds / 1000 + 0.5L);
    }
    if (kbps != 0 && kbps <= std::numeric_limits<uint16_t>::max()) {
        m_facts.bitrate = static_cast<uint16_t>(kbps);
        m_facts.flags |= SIF_BITRATE;
    }
}

} // namespace

SongFacts ReadMp4(CFile& file)
{
    return Mp4Walk(file).Read();
}
