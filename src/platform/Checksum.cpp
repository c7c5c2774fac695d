#include "platform/Checksum.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__)
// The library's own choice of the widest vector unit the machine has (AVX2,
// AVX-512): the same checksums, at several times the speed of its default
// SSE2 code, which every copy pays twice (its bytes and its audio).
#include <xxh_x86dispatch.h>
#endif

Checksum::Checksum() : m_state(XXH3_createState())
{
    if (m_state == nullptr)
        throw std::bad_alloc();
    Reset();
}

Checksum::~Checksum()
{
    XXH3_freeState(m_state);
}

void Checksum::Reset()
{
    XXH3_64bits_reset(m_state);
}

void Checksum::Add(const void* bytes, size_t size)
{
    XXH3_64bits_update(m_state, bytes, size);
}

uint64_t Checksum::Value() const
{
    return XXH3_64bits_digest(m_state);
}

int Checksum::OfFile(int fd, uint64_t& value, uint64_t& size, uint64_t upTo)
{
    constexpr size_t kPiece = 256 << 10;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
    Checksum sum;
    size = 0;
    while (size < upTo) {
        const ssize_t n = ::pread(fd, buffer.get(), static_cast<size_t>(std::min<uint64_t>(kPiece, upTo - size)),
                                  static_cast<off_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        sum.Add(buffer.get(), static_cast<size_t>(n));
        size += static_cast<uint64_t>(n);
    }
    value = sum.Value();
    return 0;
}
