#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// A read-only file over a POSIX descriptor, with the ten operations the song
// record needs. Reads go through a small buffer so that the tag walk and the
// frame search cost one or two system calls per file, not one per field.
class CFile {
public:
    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    void SetFilePath(const std::string& path) { m_strPath = path; }
    const std::string& GetFilePath() const { return m_strPath; }
    // The final component of the path, extension included.
    std::string GetFileName() const;
    // The platform's file title: here the same as the file name.
    std::string GetFileTitle() const { return GetFileName(); }

    // Opens the path for reading. Never blocks: anything that is not a regular
    // file (FIFO, socket, device, directory) counts as a file that cannot be
    // opened. Gives 1 or 0.
    int32_t Open();
    // Reads up to count bytes at the current position; gives the number read.
    // A read error counts like the end of the file.
    uint32_t Read(void* buffer, uint32_t count);
    // Moves to offset bytes from the beginning; gives the new position.
    uint64_t Seek(uint64_t offset);
    uint64_t GetPosition() const { return m_position; }
    // Length of the file when it was opened, 0 when it is not open.
    uint64_t GetLength() const;
    void Close();

private:
    // One page: what a search reads of most song files.
    static constexpr uint32_t kBufferSize = 4096;

    uint32_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t count) const;

    std::string m_strPath;
    int m_fd = -1;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
    uint64_t m_bufferStart = 0;
    uint32_t m_bufferLength = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
};
