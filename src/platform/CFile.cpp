/*
 * Reads a regular file through a one-page window of buffered bytes. Open sets up the descriptor,
 * the length and an empty window; Seek only moves the position, and Read then copies from the
 * window, refills it through ReadAt, or bypasses it for large requests. After Close, Read and
 * GetLength give 0 until another Open succeeds.
 */
#include "platform/CFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CFile::~CFile()
{
    Close();
}

std::string CFile::GetFileName() const
{
    const auto slash = m_strPath.find_last_of('/');
    return slash == std::string::npos ? m_strPath : m_strPath.substr(slash + 1);
}

int32_t CFile::Open()
{
    // Releases the descriptor of an earlier Open, and leaves the object closed if this one fails.
    Close();
    // O_NONBLOCK keeps a FIFO from waiting for a writer; the type test below
    // then turns it away like every other non-regular entry.
    const int fd = ::open(m_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    m_fd = fd;
    m_length = static_cast<uint64_t>(st.st_size);
    m_position = 0;
    m_bufferStart = 0;
    m_bufferLength = 0;
    m_buffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    return 1;
}

uint32_t CFile::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t count) const
{
    uint32_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own offset alone, so m_position is the only position to
        // keep.
        const ssize_t n = ::pread(m_fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t CFile::Read(void* buffer, uint32_t count)
{
    if (m_fd < 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        // With 4096 bytes held from offset 0 of a longer file, a read of 100 at 4090 copies 6
        // here, then refills the window from 4096.
        if (m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferLength) {
            const auto skip = static_cast<uint32_t>(m_position - m_bufferStart);
            const uint32_t n = std::min(count - done, m_bufferLength - skip);
            std::memcpy(out + done, m_buffer.get() + skip, n);
            done += n;
            m_position += n;
            continue;
        }
        // Asking for no more than the file holds spares the read that would
        // only find its end.
        const uint64_t left = m_position < m_length ? m_length - m_position : 0;
        if (left == 0)
            break;
        const uint32_t want = count - done;
        // The window stays as it was, its bytes still matching their offsets.
        if (want >= kBufferSize) {
            const uint32_t n = ReadAt(m_position, out + done, static_cast<uint32_t>(std::min<uint64_t>(want, left)));
            done += n;
            m_position += n;
            break;
        }
        m_bufferStart = m_position;
        m_bufferLength = ReadAt(m_position, m_buffer.get(), static_cast<uint32_t>(std::min<uint64_t>(kBufferSize, left)));
        if (m_bufferLength == 0)
            break;
    }
    return done;
}

uint64_t CFile::Seek(uint64_t offset)
{
    // An offset past the end is accepted; Read then finds nothing left and gives 0.
    m_position = offset;
    return m_position;
}

uint64_t CFile::GetLength() const
{
    return m_fd < 0 ? 0 : m_length;
}

void CFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the file closed, so a second Close skips the descriptor.
    m_fd = -1;
    m_length = 0;
    m_position = 0;
    m_bufferLength = 0;
    m_buffer.reset();
}
