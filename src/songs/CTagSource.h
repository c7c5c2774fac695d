#pragma once

#include "platform/CFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the ID3v2 tag is read from: the file, from its current position up to
// an end offset, with unsynchronisation undone as the bytes go by when the
// whole tag is unsynchronised. It holds no more than one small buffer, reads
// each byte of the file at most once, and passes over plain bytes by seeking.
class CFallbackSearch;

class CTagSource {
public:
    CTagSource(CFile& file, uint64_t end, bool unsynchronised);

    uint32_t Read(void* buffer, uint32_t count);
    // Reads a frame body of size bytes into body, keeping at most
    // kMaxTagTextBytes of it and passing over the rest; false when fewer
    // than size bytes remain.
    bool ReadBody(uint32_t size, std::string& body);
    // Passes over size bytes; false when fewer remain.
    bool Skip(uint32_t size);
    // True when more than count bytes remain.
    bool HasMoreThan(uint32_t count);
    // Every byte from now on also goes to the search, whether it is read or
    // passed over; plain bytes only through Drain.
    void SetSearch(CFallbackSearch* search) { m_search = search; }
    // Reads on towards the end, feeding the search, until it holds every
    // kind given.
    void Drain(uint32_t kinds);
    bool IsUnsynchronised() const { return m_unsynchronised; }
    // True when the file gave fewer bytes than it should have (a read error).
    bool ReadFailed() const { return m_readFailed; }

private:
    uint64_t PlainRemaining() const;
    // No fewer bytes than remain: what decoding can never grow.
    uint64_t MostRemaining() const { return Decoded() + PlainRemaining(); }
    // Decodes the next piece of the file into m_decoded; false at the end.
    bool Refill();
    size_t Decoded() const { return m_decoded.size() - m_decodedPos; }

    CFile& m_file;
    uint64_t m_end;
    bool m_unsynchronised;
    bool m_readFailed = false;
    CFallbackSearch* m_search = nullptr;
    // Unsynchronised form only: decoded bytes not yet handed out, and
    // whether the last byte decoded was FF (so a following 00 is dropped).
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_decoded;
    size_t m_decodedPos = 0;
    bool m_afterFF = false;
};
