/*
 * Finds three frame headers in a byte stream that arrives in pieces of any size. Feed joins each
 * piece to the few bytes kept from the last one, looks for the ids still missing and collects the
 * bodies of those found. The first match of an id stands, and positions count from the first byte
 * fed, so no piece may be left out or fed twice.
 */
#include "songs/FallbackSearch.h"

#include "songs/Id3Frame.h"

#include <algorithm>
#include <string_view>

namespace {
constexpr size_t kHeaderSize = 10;
// A match needs its header and one more byte; the positions that cannot have
// them yet are looked at again with the next piece.
constexpr size_t kCarry = kHeaderSize;
} // namespace

bool CFallbackSearch::Wanted::BodyComplete() const
{
    return match.found && match.body.size() >= std::min(match.size, kMaxTagTextBytes);
}

void CFallbackSearch::Feed(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    const auto* chars = reinterpret_cast<const char*>(bytes);
    m_window.insert(m_window.end(), chars, chars + count);
    const std::string_view window(m_window.data(), m_window.size());
    const uint64_t windowEnd = m_windowStart + window.size();
    for (Wanted& w : m_wanted) {
        if (!w.match.found && window.size() > kCarry) {
            // Limits the start of a match to window.size() - 11, so the 10 header bytes and one
            // more are present. With 11 bytes the view is 4 long and only position 0 can match.
            const size_t at = window.substr(0, window.size() - kCarry - 1 + 4).find(w.id);
            if (at != std::string_view::npos) {
                const auto* header = reinterpret_cast<const uint8_t*>(window.data() + at);
                w.match.found = true;
                w.match.size = ReadBigEndian32(header + 4);
                w.match.formatFlags = header[9];
                w.bodyStart = m_windowStart + at + kHeaderSize;
            }
        }
        if (w.match.found && !w.BodyComplete()) {
            const uint64_t next = w.bodyStart + w.match.body.size();
            if (next < windowEnd) {
                // Never negative: an unfinished body has taken everything up to the previous
                // window's end, and the carried bytes lie before that.
                const auto from = static_cast<size_t>(next - m_windowStart);
                const size_t want = std::min(w.match.size, kMaxTagTextBytes) - w.match.body.size();
                w.match.body.append(window.substr(from, std::min(want, window.size() - from)));
            }
        }
    }
    const size_t keep = std::min(m_window.size(), kCarry);
    m_window.erase(m_window.begin(), m_window.end() - static_cast<std::ptrdiff_t>(keep));
    m_windowStart = windowEnd - keep;
}

bool CFallbackSearch::Complete(uint32_t kinds) const
{
    return std::all_of(std::begin(m_wanted), std::end(m_wanted),
                       [&](const Wanted& w) { return !(kinds & w.kind) || w.BodyComplete(); });
}

const CFallbackSearch::Match& CFallbackSearch::MatchOf(uint32_t kind) const
{
    static const Match kNone;
    for (const Wanted& w : m_wanted)
        if (w.kind == kind)
            return w.match;
    return kNone;
}
