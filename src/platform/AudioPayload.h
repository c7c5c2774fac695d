#pragma once

#include "platform/Checksum.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The audio payload of a song file: its bytes without its tags, so that a
// song re-tagged (same audio, other tags) keeps the checksum of its payload.

// A byte range [begin, end) of a file.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// Reads up to count bytes of a file at offset into into, and gives how many
// it read (fewer only at the end of the file), or -1 on an error.
using ReadPiece = std::function<long(uint64_t offset, char* into, size_t count)>;

// Where the audio of a song file of size bytes lies, in file order, found
// from a few small reads. An MP4 file (ftyp at 4) is the bodies of its
// top-level mdat atoms; anything else is taken for MP3: what lies between the
// ID3v2 tags at its start and the Lyrics3v2, APE and ID3v1 tags at its end.
// A tag whose size runs past the file or into the other end's tags does not
// count: its bytes stay in the payload. The ranges come in file order and
// apart. nullopt when they cannot be told: a read failed, or an MP4 file has
// no readable mdat atom or more top-level atoms than any real file.
std::optional<std::vector<ByteRange>> FindAudioPayload(uint64_t size, const ReadPiece& readAt);

// The checksum (XXH3, as Checksum) of only the bytes of a file inside the
// payload's ranges, fed the whole file piece by piece from offset 0.
class PayloadSum {
public:
    explicit PayloadSum(std::vector<ByteRange> ranges);

    // The next count bytes of the file, following those added before.
    void Add(const char* bytes, size_t count);
    uint64_t Value() const { return m_sum.Value(); }

    // Reads the file open on fd once from offset 0: whole is the checksum of
    // all of it (as Checksum::OfFile), audio that of its payload, or nullopt
    // when the payload cannot be told or the file did not hold size bytes.
    // Gives 0, or the errno value of a failed read.
    static int OfFile(int fd, uint64_t size, uint64_t& whole, std::optional<uint64_t>& audio);

private:
    std::vector<ByteRange> m_ranges;
    size_t m_next = 0;       // the first range not wholly behind m_offset
    uint64_t m_offset = 0;   // file offset of the next byte added
    Checksum m_sum;
};
