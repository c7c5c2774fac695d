#include "platform/AudioPayload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// Enough for any real file; a crafted one of countless tiny atoms costs no
// more than this many header reads.
constexpr int kMaxAtoms = 4096;
// Taggers that prepend without removing the old tag leave two or three.
constexpr int kMaxLeadingTags = 16;
constexpr uint64_t kId3v2HeaderBytes = 10;
constexpr uint64_t kId3v1Bytes = 128;
constexpr uint64_t kApeFooterBytes = 32;
// Six decimal digits of size, then "LYRICS200".
constexpr uint64_t kLyricsTailBytes = 15;

// Fills into with count bytes at offset; false when a read fails or the file
// ends first.
bool ReadFully(const ReadPiece& readAt, uint64_t offset, char* into, size_t count)
{
    for (size_t done = 0; done < count;) {
        const long n = readAt(offset + done, into + done, count - done);
        if (n <= 0 || static_cast<size_t>(n) > count - done)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint8_t Byte(const char* p, size_t at)
{
    return static_cast<uint8_t>(p[at]);
}

uint64_t Big(const char* p, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | Byte(p, i);
    return value;
}

uint32_t Little32(const char* p)
{
    return Byte(p, 0) | Byte(p, 1) << 8 | Byte(p, 2) << 16 | uint32_t{Byte(p, 3)} << 24;
}

// The bodies of the top-level mdat atoms.
std::optional<std::vector<ByteRange>> Mp4Payload(uint64_t size, const ReadPiece& readAt)
{
    std::vector<ByteRange> ranges;
    uint64_t at = 0;
    for (int atoms = 0; at < size; ++atoms) {
        // Past the bound an mdat may still follow: the ranges are not known.
        if (atoms == kMaxAtoms)
            return std::nullopt;
        char header[16];
        const size_t got = static_cast<size_t>(std::min<uint64_t>(sizeof header, size - at));
        if (got < 8)
            break;
        if (!ReadFully(readAt, at, header, got))
            return std::nullopt;
        uint64_t length = Big(header, 4);
        uint64_t headerBytes = 8;
        if (length == 1) {
            if (got < 16)
                break;
            length = Big(header + 8, 8);
            headerBytes = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < headerBytes || length > size - at)
            break;
        if (std::memcmp(header + 4, "mdat", 4) == 0)
            ranges.push_back({at + headerBytes, at + length});
        at += length;
    }
    if (ranges.empty())
        return std::nullopt;
    return ranges;
}

// Where the audio starts: past the ID3v2 tags at the start, each right after
// the one before.
std::optional<uint64_t> Mp3Begin(uint64_t size, const ReadPiece& readAt)
{
    uint64_t at = 0;
    for (int tags = 0; tags < kMaxLeadingTags && size - at >= kId3v2HeaderBytes; ++tags) {
        char h[kId3v2HeaderBytes];
        if (!ReadFully(readAt, at, h, sizeof h))
            return std::nullopt;
        const uint8_t version = Byte(h, 3);
        if (std::memcmp(h, "ID3", 3) != 0 || version < 2 || version > 4
            || ((Byte(h, 6) | Byte(h, 7) | Byte(h, 8) | Byte(h, 9)) & 0x80) != 0)
            break;
        uint64_t length = kId3v2HeaderBytes + (Byte(h, 6) << 21 | Byte(h, 7) << 14 | Byte(h, 8) << 7 | Byte(h, 9));
        if (version == 4 && (Byte(h, 5) & 0x10) != 0)
            length += kId3v2HeaderBytes; // the footer, a copy of the header
        if (length > size - at)
            break;
        at += length;
    }
    return at;
}

// Where the audio ends: before the ID3v1, APE and Lyrics3v2 tags at the end,
// none of them reaching back past begin.
std::optional<uint64_t> Mp3End(uint64_t size, uint64_t begin, const ReadPiece& readAt)
{
    uint64_t end = size;
    char tail[kApeFooterBytes];
    // Each kind at most once, in whichever order taggers left them: audio,
    // Lyrics3v2, APE, ID3v1 as the formats have it, but APE also comes before
    // Lyrics3v2, or after ID3v1 (mutagen appends it to a file ending in one).
    bool id3v1 = false;
    bool ape = false;
    bool lyrics = false;
    for (bool found = true; found;) {
        found = false;
        if (!id3v1 && end - begin >= kId3v1Bytes) {
            if (!ReadFully(readAt, end - kId3v1Bytes, tail, 3))
                return std::nullopt;
            if (std::memcmp(tail, "TAG", 3) == 0) {
                end -= kId3v1Bytes;
                id3v1 = found = true;
            }
        }
        if (!ape && end - begin >= kApeFooterBytes) {
            if (!ReadFully(readAt, end - kApeFooterBytes, tail, kApeFooterBytes))
                return std::nullopt;
            // The size counts the items and the footer, not the header.
            const uint32_t counted = Little32(tail + 12);
            const uint64_t length = counted + ((Little32(tail + 20) & 0x80000000u) != 0 ? kApeFooterBytes : 0);
            if (std::memcmp(tail, "APETAGEX", 8) == 0 && counted >= kApeFooterBytes && length <= end - begin) {
                end -= length;
                ape = found = true;
            }
        }
        // Lyrics3v2 only ever stands with an ID3v1 tag.
        if (!lyrics && id3v1 && end - begin >= kLyricsTailBytes) {
            if (!ReadFully(readAt, end - kLyricsTailBytes, tail, kLyricsTailBytes))
                return std::nullopt;
            // The size counts the block from "LYRICSBEGIN", not this tail.
            uint64_t counted = 0;
            bool digits = true;
            for (size_t i = 0; i < 6; ++i) {
                digits = digits && tail[i] >= '0' && tail[i] <= '9';
                counted = counted * 10 + static_cast<uint8_t>(tail[i] - '0');
            }
            if (digits && std::memcmp(tail + 6, "LYRICS200", 9) == 0 && counted + kLyricsTailBytes <= end - begin) {
                end -= counted + kLyricsTailBytes;
                lyrics = found = true;
            }
        }
    }
    return end;
}

} // namespace

std::optional<std::vector<ByteRange>> FindAudioPayload(uint64_t size, const ReadPiece& readAt)
{
    if (size >= 8) {
        char type[4];
        if (!ReadFully(readAt, 4, type, sizeof type))
            return std::nullopt;
        if (std::memcmp(type, "ftyp", 4) == 0)
            return Mp4Payload(size, readAt);
    }
    const std::optional<uint64_t> begin = Mp3Begin(size, readAt);
    if (!begin)
        return std::nullopt;
    const std::optional<uint64_t> end = Mp3End(size, *begin, readAt);
    if (!end)
        return std::nullopt;
    return std::vector<ByteRange>{{*begin, *end}};
}

PayloadSum::PayloadSum(std::vector<ByteRange> ranges) : m_ranges(std::move(ranges)) {}

void PayloadSum::Add(const char* bytes, size_t count)
{
    const uint64_t from = m_offset;
    const uint64_t to = from + count;
    m_offset = to;
    // The ranges come in file order and apart, as FindAudioPayload gives them.
    while (m_next < m_ranges.size() && m_ranges[m_next].end <= from)
        ++m_next;
    for (size_t i = m_next; i < m_ranges.size() && m_ranges[i].begin < to; ++i) {
        const uint64_t begin = std::max(from, m_ranges[i].begin);
        const uint64_t end = std::min(to, m_ranges[i].end);
        if (begin < end)
            m_sum.Add(bytes + (begin - from), static_cast<size_t>(end - begin));
    }
}

int PayloadSum::OfFile(int fd, uint64_t size, uint64_t& whole, std::optional<uint64_t>& audio)
{
    const auto readAt = [fd](uint64_t offset, char* into, size_t count) -> long {
        for (;;) {
            const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(offset));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    };
    const std::optional<std::vector<ByteRange>> ranges = FindAudioPayload(size, readAt);
    PayloadSum payload(ranges.value_or(std::vector<ByteRange>{}));
    Checksum sum;
    constexpr size_t kPiece = 256 << 10;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
    uint64_t done = 0;
    for (;;) {
        const long n = readAt(done, buffer.get(), kPiece);
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        sum.Add(buffer.get(), static_cast<size_t>(n));
        payload.Add(buffer.get(), static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
    whole = sum.Value();
    // Ranges found in a file of another size belong to other bytes.
    audio = ranges && done == size ? std::optional<uint64_t>(payload.Value()) : std::nullopt;
    return 0;
}
