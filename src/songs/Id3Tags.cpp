// The ID3v2 frame walk, the fallback search of version 2.3 tags, and the
// ID3v1 trailer.
#include "songs/Id3Tags.h"

#include "songs/CTagSource.h"
#include "songs/FallbackSearch.h"
#include "songs/GenreNames.h"
#include "songs/Id3Frame.h"
#include "songs/LegacyTexts.h"
#include "songs/TagNumbers.h"
#include "platform/TextCodec.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint8_t kTagUnsynchronised = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40; // version 2.2: compression
constexpr uint32_t kHeader22Size = 6;
constexpr uint32_t kHeader23Size = 10;

bool IsFrameIdByte(uint8_t b)
{
    return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

bool IsFrameId(const uint8_t* id, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (!IsFrameIdByte(id[i]))
            return false;
    return true;
}

// A body holds less than its frame's size when the reading bound or the end
// of the tag cut it.
TextEnd EndOfBody(const std::string& body, uint32_t size)
{
    return body.size() < size ? TextEnd::MayBeCut : TextEnd::Whole;
}

// The last character is never cut below the first one.
void TrimTrailingSpaces(std::string& text)
{
    size_t end = text.size();
    while (end > 1 && text[end - 1] == ' ')
        --end;
    text.resize(end);
}


// iTunes' mark of a song of a compilation, "1" when set.
bool IsCompilationFrame(std::string_view id)
{
    return id == "TCP" || id == "TCMP";
}

// One ID3v2 tag being read into the facts.
class Id3v2Walk {
public:
    Id3v2Walk(CFile& file, const uint8_t (&header)[kId3HeaderSize], SongFacts& facts)
        : m_file(file), m_facts(facts), m_header(header), m_tagVersion(header[3]), m_tagSize(Id3TagSize(header))
    {
    }

    // The frame walk, then the fallback search when it stopped early.
    void ReadTag();

private:
    int32_t ReadFrames22();
    int32_t ReadFrames23();
    int32_t ReadFrame22(uint32_t& consumed);
    int32_t ReadFrame23(uint32_t& consumed);
    // The text field and fact flag of a version 2.2 or 2.3 frame ID, or none.
    std::string* FieldOfFrame(std::string_view id, uint32_t& flag);
    // The number a track, disc or year frame ID fills, or none.
    uint32_t* NumberOfFrame(std::string_view id, bool& isYear);
    bool KeepsFrame(std::string_view id);
    void StoreFrame(std::string_view id, std::string_view body, TextEnd end);
    // Looks for title, artist and album, those still missing, in the raw tag
    // bytes of a version 2.3 tag, all in one pass.
    void FallbackFind23(CFallbackSearch& search);
    uint32_t SkipExtendedHeader();
    // True while frames may follow after consumed bytes of the frame area.
    bool FrameAreaGoesOn(uint32_t consumed, uint32_t headerSize);

    CFile& m_file;
    SongFacts& m_facts;
    const uint8_t (&m_header)[kId3HeaderSize];
    const uint8_t m_tagVersion;
    const uint32_t m_tagSize;
    // Where the frame walk reads from; set only while ReadTag runs.
    CTagSource* m_pTag = nullptr;
    // The tag's texts in encoding 0, decided together once it is read.
    CLegacyTexts m_legacy;
};

} // namespace

void Id3v2Walk::ReadTag()
{
    // Version 2.4 unsynchronises frame by frame; before, the whole tag.
    const bool unsynchronised = m_tagVersion != 4 && (m_header[5] & kTagUnsynchronised);
    // Plain frames are read as far as the file goes, whatever the tag size
    // says; unsynchronised ones can only be decoded within the tag.
    CTagSource tag(m_file, unsynchronised ? uint64_t{m_tagSize} + kId3HeaderSize : m_file.GetLength(), unsynchronised);
    // Decoding reads every byte anyway: the search looks at them as they go
    // by, so a fallback never reads the tag a second time.
    CFallbackSearch search;
    if (unsynchronised && m_tagVersion == 3)
        tag.SetSearch(&search);
    m_pTag = &tag;
    const int32_t walk = m_tagVersion == 2 ? ReadFrames22() : ReadFrames23();
    if (!walk)
        FallbackFind23(search);
    m_pTag = nullptr;
    m_legacy.Settle(m_facts);
}

int32_t Id3v2Walk::ReadFrames22()
{
    if (m_tagSize == kHeader22Size)
        return 0;
    // A compressed version 2.2 tag has no agreed scheme: its frames are unreadable.
    if (m_header[5] & kTagExtendedHeader)
        return 0;
    uint32_t consumed = 0;
    int32_t result = 0;
    do
        result = ReadFrame22(consumed);
    while (result && FrameAreaGoesOn(consumed, kHeader22Size));
    return result;
}

int32_t Id3v2Walk::ReadFrames23()
{
    if (m_tagSize == kHeader23Size)
        return 0;
    uint32_t consumed = 0;
    if (m_header[5] & kTagExtendedHeader) {
        consumed = SkipExtendedHeader();
        if (consumed == 0)
            return 0;
    }
    int32_t result = 0;
    do
        result = ReadFrame23(consumed);
    while (result && FrameAreaGoesOn(consumed, kHeader23Size));
    return result;
}

bool Id3v2Walk::FrameAreaGoesOn(uint32_t consumed, uint32_t headerSize)
{
    // Frames that would begin in the last header's length of the area are not
    // read; the area of an unsynchronised tag is its decoded length, known
    // only by decoding ahead.
    if (m_pTag->IsUnsynchronised())
        return m_pTag->HasMoreThan(headerSize);
    return consumed < m_tagSize - headerSize;
}

uint32_t Id3v2Walk::SkipExtendedHeader()
{
    uint8_t size[4];
    if (m_pTag->Read(size, sizeof size) < sizeof size)
        return 0;
    // Version 2.3 counts the bytes after the size field, 2.4 the whole header.
    const uint32_t total = m_tagVersion == 3 ? ReadBigEndian32(size) + 4 : ReadSyncsafe32(size);
    if (total < 4 || !m_pTag->Skip(total - 4))
        return 0;
    return total;
}

int32_t Id3v2Walk::ReadFrame22(uint32_t& consumed)
{
    uint8_t h[kHeader22Size];
    if (m_pTag->Read(h, sizeof h) < sizeof h || !IsFrameId(h, 3))
        return 0;
    const uint32_t size = (uint32_t{h[3]} << 16) | (uint32_t{h[4]} << 8) | h[5];
    if (size == 0) {
        consumed += kHeader22Size;
        return 1;
    }
    const std::string_view id(reinterpret_cast<const char*>(h), 3);
    if (KeepsFrame(id)) {
        std::string body;
        if (!m_pTag->ReadBody(size, body))
            return 0;
        StoreFrame(id, body, EndOfBody(body, size));
    } else if (!m_pTag->Skip(size)) {
        return 0;
    }
    consumed += size + kHeader22Size;
    return 1;
}

int32_t Id3v2Walk::ReadFrame23(uint32_t& consumed)
{
    uint8_t h[kHeader23Size];
    if (m_pTag->Read(h, sizeof h) < sizeof h || !IsFrameId(h, 4))
        return 0;
    const uint32_t size = m_tagVersion == 4 ? ReadSyncsafe32(h + 4) : ReadBigEndian32(h + 4);
    if (size == 0) {
        consumed += kHeader23Size;
        return 1;
    }
    const std::string_view id(reinterpret_cast<const char*>(h), 4);
    if (KeepsFrame(id)) {
        std::string body;
        if (!m_pTag->ReadBody(size, body))
            return 0;
        const TextEnd end = EndOfBody(body, size);
        if (UnwrapFrameBody(m_tagVersion, h[9], m_header[5] & kTagUnsynchronised, body))
            StoreFrame(id, body, end);
    } else if (!m_pTag->Skip(size)) {
        return 0;
    }
    consumed += size + kHeader23Size;
    return 1;
}

std::string* Id3v2Walk::FieldOfFrame(std::string_view id, uint32_t& flag)
{
    const struct {
        const char* id22;
        const char* id23;
        std::string* field;
        uint32_t flag;
    } frames[] = {
        {"TT2", "TIT2", &m_facts.title, SIF_TITLE},
        {"TP1", "TPE1", &m_facts.artist, SIF_ARTIST},
        {"TAL", "TALB", &m_facts.album, SIF_ALBUM},
        {"TCO", "TCON", &m_facts.genre, SIF_GENRE},
        {"TP2", "TPE2", &m_facts.albumArtist, 0},
        // The readings for sorting; version 2.3 has them as X frames.
        {"TST", "TSOT", &m_facts.titleSort, 0},
        {"TSP", "TSOP", &m_facts.artistSort, 0},
        {"TSA", "TSOA", &m_facts.albumSort, 0},
        {"TS2", "TSO2", &m_facts.albumArtistSort, 0},
        {"", "XSOT", &m_facts.titleSort, 0},
        {"", "XSOP", &m_facts.artistSort, 0},
        {"", "XSOA", &m_facts.albumSort, 0},
    };
    for (const auto& f : frames) {
        if (id == f.id22 || id == f.id23) {
            flag = f.flag;
            return f.field;
        }
    }
    return nullptr;
}

void Id3v2Walk::StoreFrame(std::string_view id, std::string_view body, TextEnd end)
{
    uint32_t flag = 0;
    if (std::string* field = FieldOfFrame(id, flag)) {
        DecodeTextFrame(body, *field, end, &m_legacy);
        m_facts.flags |= flag;
        return;
    }
    std::string text;
    DecodeTextFrame(body, text, end);
    bool isYear = false;
    if (uint32_t* number = NumberOfFrame(id, isYear))
        *number = isYear ? YearOfText(text) : LeadingNumber(text);
    else if (IsCompilationFrame(id))
        m_facts.compilation = LeadingNumber(text) != 0;
}

uint32_t* Id3v2Walk::NumberOfFrame(std::string_view id, bool& isYear)
{
    isYear = id == "TYE" || id == "TYER" || id == "TDRC";
    if (isYear)
        return &m_facts.year;
    if (id == "TRK" || id == "TRCK")
        return &m_facts.track;
    if (id == "TPA" || id == "TPOS")
        return &m_facts.disc;
    return nullptr;
}

bool Id3v2Walk::KeepsFrame(std::string_view id)
{
    uint32_t flag = 0;
    bool isYear = false;
    return FieldOfFrame(id, flag) != nullptr || NumberOfFrame(id, isYear) != nullptr || IsCompilationFrame(id);
}

void Id3v2Walk::FallbackFind23(CFallbackSearch& search)
{
    if (m_tagVersion != 3 || m_tagSize < kHeader23Size || m_tagSize > m_facts.fileSize - kHeader23Size)
        return;
    const uint32_t missing = ~m_facts.flags & (SIF_TITLE | SIF_ARTIST | SIF_ALBUM);
    if (missing == 0)
        return;
    bool readFailed = false;
    if (m_pTag->IsUnsynchronised()) {
        // The search has seen what the walk decoded; the rest follows.
        m_pTag->Drain(missing);
        readFailed = m_pTag->ReadFailed();
    } else {
        m_file.Seek(kId3HeaderSize);
        CTagSource tag(m_file, uint64_t{m_tagSize} + kId3HeaderSize, false);
        tag.SetSearch(&search);
        tag.Drain(missing);
        readFailed = tag.ReadFailed();
    }
    if (readFailed)
        return;
    const std::pair<uint32_t, std::string*> fields[] = {
        {SIF_TITLE, &m_facts.title}, {SIF_ARTIST, &m_facts.artist}, {SIF_ALBUM, &m_facts.album}};
    for (const auto& [kind, field] : fields) {
        const CFallbackSearch::Match& match = search.MatchOf(kind);
        if (!(missing & kind) || !match.found)
            continue;
        std::string body = match.body;
        const TextEnd end = EndOfBody(body, match.size);
        if (UnwrapFrameBody(m_tagVersion, match.formatFlags, false, body)) {
            DecodeTextFrame(body, *field, end, &m_legacy);
            m_facts.flags |= kind;
        }
    }
}

uint32_t Id3TagSize(const uint8_t (&header)[kId3HeaderSize])
{
    return ReadSyncsafe32(header + 6);
}

void ReadId3v2Tag(CFile& file, const uint8_t (&header)[kId3HeaderSize], SongFacts& facts)
{
    Id3v2Walk(file, header, facts).ReadTag();
    if (facts.flags & SIF_GENRE) {
        facts.genre = GenreOfText(facts.genre);
        facts.podcast = facts.genre == "Podcast";
    }
}

void ReadId3v1(CFile& file, SongFacts& facts)
{
    constexpr size_t kTrailerSize = 128;
    constexpr size_t kFieldSize = 30;
    if (facts.fileSize < kTrailerSize)
        return;
    char trailer[kTrailerSize];
    file.Seek(facts.fileSize - kTrailerSize);
    if (file.Read(trailer, kTrailerSize) < kTrailerSize || std::memcmp(trailer, "TAG", 3) != 0)
        return;
    const struct {
        size_t offset;
        std::string* field;
        uint32_t flag;
    } fields[] = {{3, &facts.title, SIF_TITLE}, {33, &facts.artist, SIF_ARTIST}, {63, &facts.album, SIF_ALBUM}};
    CLegacyTexts legacy;
    for (const auto& f : fields) {
        const std::string_view raw(trailer + f.offset, kFieldSize);
        if (raw[0] == '\0')
            continue;
        std::string text(raw.substr(0, raw.find('\0')));
        TrimTrailingSpaces(text);
        // A field filled to its last byte may have cut its last character.
        legacy.Read(text, text.size() == kFieldSize ? TextEnd::MayBeCut : TextEnd::Whole, *f.field);
        facts.flags |= f.flag;
    }
    legacy.Settle(facts);
    // Year at 93 (four digits); ID3v1.1 keeps the track in the comment's
    // last byte, after a zero byte.
    facts.year = YearOfText(std::string_view(trailer + 93, 4));
    if (trailer[125] == '\0' && trailer[126] != '\0')
        facts.track = static_cast<uint8_t>(trailer[126]);
}
