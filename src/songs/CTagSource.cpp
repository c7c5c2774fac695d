/*
 * Hands out a tag's bytes in order, in one of two modes fixed at construction. Plain bytes go
 * straight from the file to the caller, and the file position is the only record of progress.
 * Unsynchronised bytes pass through Refill, which decodes them into m_decoded, and Read, Skip and
 * HasMoreThan then work from that buffer. A search that has been set is fed by Refill in the
 * second mode, but only by Drain in the first.
 */
#include "songs/CTagSource.h"

#include "songs/FallbackSearch.h"
#include "songs/Id3Frame.h"
#include "songs/SongFacts.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kRawChunk = 16 * 1024;
}

CTagSource::CTagSource(CFile& file, uint64_t end, bool unsynchronised)
    : m_file(file), m_end(std::min(end, file.GetLength())), m_unsynchronised(unsynchronised)
{
}

// A position at or past m_end gives 0, where the unsigned subtraction would wrap.
uint64_t CTagSource::PlainRemaining() const
{
    const uint64_t position = m_file.GetPosition();
    return position < m_end ? m_end - position : 0;
}

bool CTagSource::Refill()
{
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(kRawChunk, PlainRemaining()));
    if (want == 0)
        return false;
    m_raw.resize(kRawChunk);
    const uint32_t got = m_file.Read(m_raw.data(), want);
    if (got < want) {
        m_readFailed = true;
        // Ending the tag where the file stopped leaves PlainRemaining at 0, so later calls do not
        // try the failed read again.
        m_end = m_file.GetPosition();
    }
    // Bytes not yet handed out stay in front, because HasMoreThan refills while some are still
    // waiting.
    m_decoded.erase(m_decoded.begin(), m_decoded.begin() + static_cast<std::ptrdiff_t>(m_decodedPos));
    m_decodedPos = 0;
    const size_t before = m_decoded.size();
    m_decoded.resize(before + got);
    uint8_t* out = m_decoded.data() + before;
    const uint8_t* in = m_raw.data();
    const uint8_t* const end = in + got;
    if (m_afterFF && in < end && *in == 0)
        ++in;
    m_afterFF = false;
    // Whole runs between FF bytes are copied at once: FF 00 becomes FF.
    while (in < end) {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(in, 0xFF, static_cast<size_t>(end - in)));
        const uint8_t* const runEnd = ff ? ff + 1 : end;
        std::memcpy(out, in, static_cast<size_t>(runEnd - in));
        out += runEnd - in;
        in = runEnd;
        // An FF at the very end cannot see its successor yet, so the next Refill decides whether
        // to drop a 00.
        if (ff && in == end)
            m_afterFF = true;
        else if (ff && *in == 0)
            ++in;
    }
    m_decoded.resize(static_cast<size_t>(out - m_decoded.data()));
    if (m_search)
        m_search->Feed(m_decoded.data() + before, m_decoded.size() - before);
    // True may come with nothing new decoded, when the piece was a lone 00 after an FF; callers
    // therefore loop on Decoded().
    return got > 0;
}

uint32_t CTagSource::Read(void* buffer, uint32_t count)
{
    if (!m_unsynchronised) {
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(count, PlainRemaining()));
        const uint32_t got = m_file.Read(buffer, want);
        if (got < want)
            m_readFailed = true;
        return got;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count && (Decoded() > 0 || Refill())) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(count - done, Decoded()));
        std::memcpy(out + done, m_decoded.data() + m_decodedPos, n);
        m_decodedPos += n;
        done += n;
    }
    return done;
}

bool CTagSource::ReadBody(uint32_t size, std::string& body)
{
    // A size that runs past the end fails before anything is read.
    if (size > MostRemaining())
        return false;
    const uint32_t keep = std::min(size, kMaxTagTextBytes);
    body.resize(keep);
    // An unsynchronised body can still fail here, since MostRemaining also counts the 00 bytes
    // decoding will drop. The bytes read by then are consumed.
    return Read(body.data(), keep) == keep && Skip(size - keep);
}

bool CTagSource::Skip(uint32_t size)
{
    if (size > MostRemaining())
        return false;
    if (!m_unsynchronised) {
        m_file.Seek(m_file.GetPosition() + size);
        return true;
    }
    // Unsynchronised bytes can only be counted by decoding them.
    uint32_t left = size;
    while (left > 0 && (Decoded() > 0 || Refill())) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(left, Decoded()));
        m_decodedPos += n;
        left -= n;
    }
    return left == 0;
}

bool CTagSource::HasMoreThan(uint32_t count)
{
    if (!m_unsynchronised)
        return PlainRemaining() > count;
    // Decodes ahead without consuming: the bytes stay in m_decoded for the next Read or Skip.
    while (Decoded() <= count && Refill()) {
    }
    return Decoded() > count;
}

// SetSearch must have been given a search before this is called.
void CTagSource::Drain(uint32_t kinds)
{
    if (m_unsynchronised) {
        // Refill feeds the search.
        do
            m_decodedPos = m_decoded.size();
        while (!m_search->Complete(kinds) && Refill());
        return;
    }
    std::vector<uint8_t> piece(kRawChunk);
    while (!m_search->Complete(kinds)) {
        const uint32_t got = Read(piece.data(), kRawChunk);
        if (got == 0)
            break;
        m_search->Feed(piece.data(), got);
    }
}
