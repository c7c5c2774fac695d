#pragma once

#include "platform/CFile.h"

#include <cstdint>
#include <string>

// Where the ID3v2 frame walk reads from: the file itself, or the tag's frame
// area held in memory once a whole-tag unsynchronisation has been undone.
// Neither form ever allocates more than the bytes that are really there.
class CTagSource {
public:
    explicit CTagSource(CFile& file) : m_file(file), m_fileLength(file.GetLength()) {}

    // Reads size bytes (or what the file holds of them) from the current file
    // position, undoes unsynchronisation and reads from memory from now on.
    // Gives the length of the frame area that results.
    uint32_t LoadUnsynchronised(uint32_t size);

    uint32_t Read(void* buffer, uint32_t count);
    // Reads size bytes into body; false, without allocating, when fewer remain.
    bool ReadBody(uint32_t size, std::string& body);
    // Passes over size bytes; false when fewer remain.
    bool Skip(uint32_t size);

private:
    uint64_t Remaining() const;

    CFile& m_file;
    uint64_t m_fileLength;
    bool m_inMemory = false;
    std::string m_bytes;
    size_t m_position = 0;
};
