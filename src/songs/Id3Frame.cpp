/*
 * Turns the raw body of an ID3v2 frame into UTF-8 text. UnwrapFrameBody edits the body in place
 * until the encoding byte comes first, and DecodeTextFrame then picks a decoder by that byte, so
 * frames with format flags must pass through them in this order. The two integer readers take four
 * bytes without a bounds check, so the caller must have them.
 */
#include "songs/Id3Frame.h"

#include "platform/TextCodec.h"
#include "songs/LegacyTexts.h"
#include "songs/SongFacts.h"

namespace {

constexpr uint8_t kFlag23Compressed = 0x80;
constexpr uint8_t kFlag23Encrypted = 0x40;
constexpr uint8_t kFlag23Grouped = 0x20;

constexpr uint8_t kFlag24Grouped = 0x40;
constexpr uint8_t kFlag24Compressed = 0x08;
constexpr uint8_t kFlag24Encrypted = 0x04;
constexpr uint8_t kFlag24Unsynchronised = 0x02;
constexpr uint8_t kFlag24DataLength = 0x01;

std::string_view UpToZeroByte(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

const uint8_t* Bytes(std::string_view text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

// Undoes unsynchronisation: every FF 00 becomes FF.
void RemoveUnsynchronisation(std::string& bytes)
{
    // Works in place, as out never passes in. The byte after a dropped zero is not examined again,
    // so FF 00 00 becomes FF 00.
    size_t out = 0;
    for (size_t in = 0; in < bytes.size(); ++in) {
        bytes[out++] = bytes[in];
        if (static_cast<uint8_t>(bytes[in]) == 0xFF && in + 1 < bytes.size() && bytes[in + 1] == '\0')
            ++in;
    }
    bytes.resize(out);
}

} // namespace

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t ReadSyncsafe32(const uint8_t* p)
{
    // The top bit of each byte is masked off, not rejected: 00 00 02 01 gives 2 * 128 + 1 = 257.
    return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) | (uint32_t{p[2] & 0x7Fu} << 7)
        | (p[3] & 0x7Fu);
}

bool UnwrapFrameBody(uint8_t tagVersion, uint8_t formatFlags, bool tagUnsynchronised, std::string& body)
{
    size_t skip = 0;
    if (tagVersion == 4) {
        if (formatFlags & (kFlag24Compressed | kFlag24Encrypted))
            return false;
        if ((formatFlags & kFlag24Unsynchronised) || tagUnsynchronised)
            RemoveUnsynchronisation(body);
        // Counted on the decoded bytes, so unsynchronisation has to be undone first. With both
        // flags set, 1 + 4 = 5 bytes go.
        skip = ((formatFlags & kFlag24Grouped) ? 1 : 0) + ((formatFlags & kFlag24DataLength) ? 4 : 0);
    } else {
        if (formatFlags & (kFlag23Compressed | kFlag23Encrypted))
            return false;
        skip = (formatFlags & kFlag23Grouped) ? 1 : 0;
    }
    body.erase(0, std::min(skip, body.size()));
    return true;
}

namespace {

void DecodeText(std::string_view body, std::string& field, TextEnd end, CLegacyTexts* legacy)
{
    if (body.empty()) {
        field.clear();
        return;
    }
    const auto encoding = static_cast<uint8_t>(body[0]);
    std::string_view text = body.substr(1);
    // A text that ends at its zero byte was not cut, whatever the body was.
    const std::string_view narrow = UpToZeroByte(text);
    const TextEnd narrowEnd = narrow.size() < text.size() ? TextEnd::Whole : end;
    switch (encoding) {
    case 0:
        if (legacy != nullptr)
            legacy->Read(narrow, narrowEnd, field);
        else
            field = NarrowToUtf8(narrow, narrowEnd);
        return;
    case 3:
        field = SanitizeUtf8(narrow, narrowEnd);
        return;
    default:
        break;
    }
    // A byte order mark overrules the encoding byte. This path takes text, not narrow, because
    // UTF-16 has zero bytes inside ordinary characters.
    bool bigEndian = encoding == 2;
    if (text.size() >= 2 && Bytes(text)[0] == 0xFF && Bytes(text)[1] == 0xFE) {
        bigEndian = false;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && Bytes(text)[0] == 0xFE && Bytes(text)[1] == 0xFF) {
        bigEndian = true;
        text.remove_prefix(2);
    }
    field = Utf16ToUtf8(Bytes(text), text.size(), bigEndian, end);
}

} // namespace

void DecodeTextFrame(std::string_view body, std::string& field, TextEnd end, CLegacyTexts* legacy)
{
    DecodeText(body, field, end, legacy);
    // DecodeLegacyText cuts to the same limit, so this leaves a legacy field as
    // CLegacyTexts::Settle expects it when it checks for later changes.
    field.resize(CutAtCharBoundary(field, kMaxTagTextBytes).size());
}
