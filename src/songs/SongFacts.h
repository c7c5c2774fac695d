#pragma once

#include "platform/TextCodec.h"
#include "songs/SharedTexts.h"
#include "songs/SongFormat.h"

#include <cstdint>
#include <string>
#include <vector>

// Fact flags: which facts of a song are known.
constexpr uint32_t SIF_TITLE = 0x01;
constexpr uint32_t SIF_ARTIST = 0x02;
constexpr uint32_t SIF_ALBUM = 0x04;
constexpr uint32_t SIF_BITRATE = 0x08;
constexpr uint32_t SIF_DURATION = 0x10;
constexpr uint32_t SIF_SAMPLERATE = 0x20;
constexpr uint32_t SIF_GENRE = 0x80;

// The most of a tag text's stored bytes that is read (an ID3 frame body, an MP4
// value), and the most of a text that is kept: no title needs more, and a
// lying size costs no more memory.
constexpr uint32_t kMaxTagTextBytes = 64 * 1024;

struct SongFacts;

// A legacy text (ID3 encoding 0, ID3v1) that neither its own bytes nor the
// rest of its tag showed to be CP932 or Latin-1: it holds its guess, and the
// collection may decide otherwise once the search has seen every song.
struct UndecidedText {
    std::string SongFacts::*field = nullptr;
    std::string bytes;
    TextEnd end = TextEnd::Whole;
    LegacyCodePage guess = LegacyCodePage::Cp932;

    bool operator==(const UndecidedText&) const = default;
};

// What one source tells of a song. Every reader of song files gives this
// record (ReadMp3, ReadMp4), so does the iPod's database (LibraryFacts),
// and the song record fills itself from it, so a new source only has to give
// one.
//
// What the source could not tell stays unknown: 0, "", false,
// SongFormat::Unknown. A text, the duration, the bit rate and the sample
// rate are known when their SIF_* flag is set, and are 0 or "" when it is
// not; a text may be known and empty. The album artist, the compilation mark
// and the readings have no flag: "" and false are unknown. Track, disc and year have no flag:
// 0 is unknown. Texts are valid UTF-8 of at most kMaxTagTextBytes bytes.
struct SongFacts {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    // The album's artist (a compilation's "Various Artists"), and whether the
    // tag marks the song as part of a compilation.
    std::string albumArtist;
    bool compilation = false;
    // The readings the tag gives for sorting (the kana of 宇多田ヒカル); ""
    // when it gives none.
    std::string titleSort;
    std::string artistSort;
    std::string albumSort;
    std::string albumArtistSort;
    uint32_t flags = 0;       // SIF_* of the facts found
    uint64_t fileSize = 0;    // the file's length
    uint32_t duration = 0;    // whole seconds
    uint16_t bitrate = 0;     // kbit/s
    uint32_t sampleRate = 0;  // Hz
    uint32_t track = 0;
    uint32_t disc = 0;
    uint32_t year = 0;
    bool podcast = false;
    SongFormat format = SongFormat::Unknown;
    // Audio was found: an MPEG frame sync, or an AAC or Apple Lossless
    // track. An MPEG sync whose header is invalid is audio of an unknown
    // format.
    bool audio = false;
    // The file is macOS metadata named like a song (see IsAppleDoubleStart).
    bool appleDouble = false;
    // For diagnostics, MPEG audio only: where the first frame was found and
    // the number of frames the duration was worked out from.
    uint32_t streamOffset = 0;
    uint32_t frameCount = 0;
    // Only the iPod's database tells these: the user's rating in stars (0 to
    // 5), how often the song was played, when last and when it was added
    // (seconds since 1970, 0 unknown), and the names of the playlists that
    // hold it, in the database's order.
    uint32_t rating = 0;
    uint32_t playCount = 0;
    int64_t lastPlayed = 0;
    int64_t dateAdded = 0;
    uint64_t persistentId = 0; // the song's own, which outlives a re-sync; 0 none
    SharedTexts playlists;
    // Legacy texts whose own bytes were clearly CP932, clearly Latin-1: what
    // the song tells of the collection's code page.
    uint32_t clearCp932Texts = 0;
    uint32_t clearLatin1Texts = 0;
    std::vector<UndecidedText> undecided;

    bool operator==(const SongFacts&) const = default;
};

// The texts of the record. A text left out here is never left to the
// collection: its tag's guess stands.
inline constexpr std::string SongFacts::*kSongFactsTexts[] = {
    &SongFacts::title,      &SongFacts::artist,    &SongFacts::album,     &SongFacts::genre,
    &SongFacts::albumArtist, &SongFacts::titleSort, &SongFacts::artistSort, &SongFacts::albumSort,
    &SongFacts::albumArtistSort,
};
