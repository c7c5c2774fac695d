// The ID3 tag steps of the song record: the ID3v2 frame walk, the fallback
// search of version 2.3 tags, and the ID3v1 trailer.
#include "songs/CSongInfo.h"
#include "songs/CTagSource.h"
#include "songs/Id3Frame.h"
#include "platform/TextCodec.h"

#include <cstring>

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

// The last character is never cut below the first one.
void TrimTrailingSpaces(std::string& text)
{
    size_t end = text.size();
    while (end > 1 && text[end - 1] == ' ')
        --end;
    text.resize(end);
}

} // namespace

int32_t CSongInfo::ReadFrames22()
{
    uint32_t consumed = 0;
    if (m_tagSize == kHeader22Size)
        return 0;
    // A compressed version 2.2 tag has no agreed scheme: its frames are unreadable.
    if (m_id3Header[5] & kTagExtendedHeader)
        return 0;
    uint32_t area = m_tagSize;
    if (m_id3Header[5] & kTagUnsynchronised)
        area = m_pTag->LoadUnsynchronised(m_tagSize);
    int32_t result = 0;
    do
        result = ReadFrame22(consumed);
    while (result && consumed < area - kHeader22Size);
    return result;
}

int32_t CSongInfo::ReadFrames23()
{
    uint32_t consumed = 0;
    if (m_tagSize == kHeader23Size)
        return 0;
    uint32_t area = m_tagSize;
    if (m_tagVersion == 3 && (m_id3Header[5] & kTagUnsynchronised))
        area = m_pTag->LoadUnsynchronised(m_tagSize);
    if (m_id3Header[5] & kTagExtendedHeader) {
        consumed = SkipExtendedHeader();
        if (consumed == 0)
            return 0;
    }
    int32_t result = 0;
    do
        result = ReadFrame23(consumed);
    while (result && consumed < area - kHeader23Size);
    return result;
}

uint32_t CSongInfo::SkipExtendedHeader()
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

int32_t CSongInfo::ReadFrame22(uint32_t& consumed)
{
    uint8_t h[kHeader22Size];
    if (m_pTag->Read(h, sizeof h) < sizeof h || !IsFrameId(h, 3))
        return 0;
    const uint32_t size = (uint32_t{h[3]} << 16) | (uint32_t{h[4]} << 8) | h[5];
    const std::string_view id(reinterpret_cast<const char*>(h), 3);
    uint32_t flag = 0;
    if (FieldOfFrame(id, flag)) {
        std::string body;
        if (!m_pTag->ReadBody(size, body))
            return 0;
        StoreFrame22(id, body);
    } else if (!m_pTag->Skip(size)) {
        return 0;
    }
    consumed += size + kHeader22Size;
    return 1;
}

int32_t CSongInfo::ReadFrame23(uint32_t& consumed)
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
    uint32_t flag = 0;
    if (FieldOfFrame(id, flag)) {
        std::string body;
        if (!m_pTag->ReadBody(size, body))
            return 0;
        if (UnwrapFrameBody(m_tagVersion, h[9], m_id3Header[5] & kTagUnsynchronised, body))
            StoreFrame23(id, body);
    } else if (!m_pTag->Skip(size)) {
        return 0;
    }
    consumed += size + kHeader23Size;
    return 1;
}

std::string* CSongInfo::FieldOfFrame(std::string_view id, uint32_t& flag)
{
    const struct {
        const char* id22;
        const char* id23;
        std::string* field;
        uint32_t flag;
    } frames[] = {
        {"TT2", "TIT2", &m_strTitle, SIF_TITLE},
        {"TP1", "TPE1", &m_strArtist, SIF_ARTIST},
        {"TAL", "TALB", &m_strAlbum, SIF_ALBUM},
        {"TCO", "TCON", &m_strGenre, SIF_GENRE},
    };
    for (const auto& f : frames) {
        if (id == f.id22 || id == f.id23) {
            flag = f.flag;
            return f.field;
        }
    }
    return nullptr;
}

void CSongInfo::StoreFrame22(std::string_view id, std::string_view body)
{
    StoreFrame23(id, body);
}

void CSongInfo::StoreFrame23(std::string_view id, std::string_view body)
{
    uint32_t flag = 0;
    if (std::string* field = FieldOfFrame(id, flag)) {
        DecodeTextFrame(body, *field);
        m_flags |= flag;
    }
}

void CSongInfo::FallbackFind23(uint32_t kind, std::string& field)
{
    Seek(kHeader23Size);
    if (m_tagVersion == 3 && SearchFrame23(kind, field))
        m_flags |= kind;
}

int32_t CSongInfo::SearchFrame23(uint32_t kind, std::string& field)
{
    if (m_tagSize < kHeader23Size || m_tagSize > m_fileSize - kHeader23Size)
        return 0;
    const char* id = kind == SIF_TITLE ? "TIT2" : kind == SIF_ARTIST ? "TPE1" : kind == SIF_ALBUM ? "TALB" : nullptr;
    if (id == nullptr)
        return 0;
    std::string tag(m_tagSize, '\0');
    Seek(kHeader23Size);
    if (Read(tag.data(), m_tagSize) < m_tagSize)
        return 0;
    if (m_id3Header[5] & kTagUnsynchronised)
        RemoveUnsynchronisation(tag);
    const auto* bytes = reinterpret_cast<const uint8_t*>(tag.data());
    for (size_t i = 0; i + kHeader23Size < tag.size(); ++i) {
        if (std::memcmp(bytes + i, id, 4) != 0)
            continue;
        // The text comes only from bytes inside the tag, whatever the size says.
        const size_t size = std::min<size_t>(ReadBigEndian32(bytes + i + 4), tag.size() - i - kHeader23Size);
        std::string body = tag.substr(i + kHeader23Size, size);
        if (!UnwrapFrameBody(m_tagVersion, bytes[i + 9], false, body))
            return 0;
        DecodeTextFrame(body, field);
        return 1;
    }
    return 0;
}

int32_t CSongInfo::ReadID3v1()
{
    constexpr size_t kTrailerSize = 128;
    constexpr size_t kFieldSize = 30;
    char trailer[kTrailerSize];
    if (Read(trailer, kTrailerSize) < kTrailerSize)
        return 0;
    const struct {
        size_t offset;
        std::string* field;
        uint32_t flag;
    } fields[] = {{3, &m_strTitle, SIF_TITLE}, {33, &m_strArtist, SIF_ARTIST}, {63, &m_strAlbum, SIF_ALBUM}};
    for (const auto& f : fields) {
        const std::string_view raw(trailer + f.offset, kFieldSize);
        if (raw[0] == '\0')
            continue;
        std::string text(raw.substr(0, raw.find('\0')));
        TrimTrailingSpaces(text);
        *f.field = NarrowToUtf8(text);
        m_flags |= f.flag;
    }
    return 1;
}
