#pragma once

#include "songs/SongFacts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fallback search of version 2.3 tags: where TIT2, TPE1 and TALB first
// stand in the tag's bytes, each with the body after it as far as the tag and
// the reading bound go. A match may lie anywhere, also inside another frame's
// data, and needs at least one byte of the tag after its header. The bytes
// are fed in order, a piece at a time, so the tag is never held whole.
class CFallbackSearch {
public:
    struct Match {
        bool found = false;
        uint32_t size = 0; // the frame size the header gives
        uint8_t formatFlags = 0;
        std::string body;
    };

    void Feed(const uint8_t* bytes, size_t count);
    // True once each of the given kinds (SIF_TITLE, SIF_ARTIST, SIF_ALBUM)
    // is found with its body complete: further bytes change nothing.
    bool Complete(uint32_t kinds) const;
    // The match for one kind; not found for any other kind.
    const Match& MatchOf(uint32_t kind) const;

private:
    struct Wanted {
        const char* id;
        uint32_t kind;
        uint64_t bodyStart = 0; // position in the tag's bytes
        Match match;

        bool BodyComplete() const;
    };

    Wanted m_wanted[3] = {{"TIT2", SIF_TITLE, 0, {}}, {"TPE1", SIF_ARTIST, 0, {}}, {"TALB", SIF_ALBUM, 0, {}}};
    // The last bytes fed, which may hold the start of a header.
    std::vector<char> m_window;
    uint64_t m_windowStart = 0;
};
