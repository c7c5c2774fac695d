#include "platform/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

void AppendCodePoint(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What a lead byte announces: the sequence's length (0 for a byte that cannot
// start one) and the bounds of the byte after it.
struct Lead {
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
};

Lead LeadOf(uint8_t lead)
{
    if (lead < 0x80)
        return {1};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, static_cast<uint8_t>(lead == 0xE0 ? 0xA0 : 0x80), static_cast<uint8_t>(lead == 0xED ? 0x9F : 0xBF)};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, static_cast<uint8_t>(lead == 0xF0 ? 0x90 : 0x80), static_cast<uint8_t>(lead == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

// True when the bytes after the lead are what the lead allows, as far as
// they go.
bool FollowersFit(std::string_view s, const Lead& lead, size_t count)
{
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    if (count >= 2 && (b(1) < lead.low || b(1) > lead.high))
        return false;
    for (size_t i = 2; i < count; ++i)
        if ((b(i) & 0xC0) != 0x80)
            return false;
    return true;
}

// Length of the well-formed UTF-8 sequence at the start of s, 0 when ill-formed.
size_t Utf8SequenceLength(std::string_view s)
{
    const Lead lead = LeadOf(static_cast<uint8_t>(s[0]));
    if (lead.length == 0 || s.size() < lead.length || !FollowersFit(s, lead, lead.length))
        return 0;
    return lead.length;
}

// Length of a well-formed but unfinished sequence at the very end of s (what
// a cut leaves of the last character), else 0.
size_t IncompleteTailLength(std::string_view s)
{
    for (size_t have = 1; have < 4 && have <= s.size(); ++have) {
        const std::string_view tail = s.substr(s.size() - have);
        if ((static_cast<uint8_t>(tail[0]) & 0xC0) == 0x80)
            continue;
        const Lead lead = LeadOf(static_cast<uint8_t>(tail[0]));
        return lead.length > have && FollowersFit(tail, lead, have) ? have : 0;
    }
    return 0;
}

// One converter per thread: iconv descriptors are not thread-safe, and opening
// one per text would cost more than the conversion.
class Cp932Decoder {
public:
    Cp932Decoder() : m_cd(iconv_open("UTF-8", "CP932")) {}
    ~Cp932Decoder()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Cp932Decoder(const Cp932Decoder&) = delete;
    Cp932Decoder& operator=(const Cp932Decoder&) = delete;

    std::string Decode(std::string_view bytes, TextEnd end)
    {
        std::string out;
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            // No converter on this system: keep what is readable.
            return SanitizeUtf8(bytes);
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char chunk[256];
        while (inLeft > 0) {
            char* outPtr = chunk;
            size_t outLeft = sizeof chunk;
            const size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(chunk, static_cast<size_t>(outPtr - chunk));
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            // EINVAL is a lead byte cut off at the end: part of a character
            // a cut text lost. Otherwise (EILSEQ) one byte is undecodable.
            if (errno == EINVAL && end == TextEnd::MayBeCut)
                break;
            out += kReplacement;
            ++in;
            --inLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes, TextEnd end)
{
    if (end == TextEnd::MayBeCut)
        bytes.remove_suffix(IncompleteTailLength(bytes));
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = Utf8SequenceLength(bytes.substr(i));
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string NarrowToUtf8(std::string_view bytes, TextEnd end)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    if (end == TextEnd::MayBeCut) {
        const std::string_view whole = bytes.substr(0, bytes.size() - IncompleteTailLength(bytes));
        if (whole.size() < bytes.size() && IsValidUtf8(whole))
            return std::string(whole);
    }
    thread_local Cp932Decoder decoder;
    return decoder.Decode(bytes, end);
}

std::string Utf16ToUtf8(const uint8_t* bytes, size_t size, bool bigEndian, TextEnd end)
{
    std::string out;
    if (end == TextEnd::MayBeCut)
        size &= ~size_t{1};
    const auto unitAt = [&](size_t i) -> uint32_t {
        const uint32_t first = bytes[i];
        const uint32_t second = i + 1 < size ? bytes[i + 1] : 0;
        return bigEndian ? (first << 8) | second : first | (second << 8);
    };
    for (size_t i = 0; i < size; i += 2) {
        const uint32_t unit = unitAt(i);
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            const uint32_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 >= size && end == TextEnd::MayBeCut)
            break;
        if (unit >= 0xD800 && unit <= 0xDFFF)
            out += kReplacement;
        else
            AppendCodePoint(out, unit);
    }
    return out;
}


std::string_view CutAtCharBoundary(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string_view CutAtUtf16Units(std::string_view text, size_t maxUnits)
{
    size_t units = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) == 0x80)
            continue; // inside a character
        units += byte >= 0xF0 ? 2 : 1;
        if (units > maxUnits)
            return text.substr(0, at);
    }
    return text;
}
