#pragma once

#include <cstddef>
#include <cstdint>

// A running 64-bit checksum (XXH3) of bytes given piece by piece.
class Checksum {
public:
    Checksum();
    ~Checksum();
    Checksum(const Checksum&) = delete;
    Checksum& operator=(const Checksum&) = delete;

    void Reset();
    void Add(const void* bytes, size_t size);
    uint64_t Value() const;

    // The checksum and size of the file open on fd, read from offset 0 up to
    // its end or upTo bytes; gives 0, or the errno value of a failed read.
    static int OfFile(int fd, uint64_t& value, uint64_t& size, uint64_t upTo = UINT64_MAX);

private:
    struct XXH3_state_s* m_state;
};
