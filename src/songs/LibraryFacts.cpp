/*
 * Merges the database's entry for a song into its record, where texts, numbers and the compilation
 * mark already present win and the rest is overwritten. LibraryFacts runs the same merge on a
 * fresh record, so there every gap is open.
 */
#include "songs/LibraryFacts.h"

#include <tuple>
#include <utility>

// Texts are copied below without being cut, so the limit is held here at compile time.
static_assert(kMaxLibraryTextBytes <= kMaxTagTextBytes, "a database text must fit the song record");

SongFacts LibraryFacts(const IPodLibrary& library, const LibrarySong& song)
{
    SongFacts facts;
    FillLibraryFacts(library, song, facts);
    return facts;
}

void FillLibraryFacts(const IPodLibrary& library, const LibrarySong& song, SongFacts& facts)
{
    const std::tuple<std::string SongFacts::*, const LibraryText*, uint32_t> texts[] = {
        {&SongFacts::title, &song.title, SIF_TITLE},  {&SongFacts::artist, &song.artist, SIF_ARTIST},
        {&SongFacts::album, &song.album, SIF_ALBUM},  {&SongFacts::genre, &song.genre, SIF_GENRE},
        {&SongFacts::albumArtist, &song.albumArtist, 0},
    };
    for (const auto& [field, text, flag] : texts) {
        if (!(facts.*field).empty())
            continue;
        facts.*field = library.Text(*text);
        // The flag is set only when the database really gave a text; for albumArtist it is 0 and
        // changes nothing.
        if (!(facts.*field).empty())
            facts.flags |= flag;
    }
    // Numbers and the compilation mark by the same rule: 0 and false are
    // what the file did not tell.
    for (const auto& [field, number] : {std::pair{&SongFacts::track, song.track},
                                        std::pair{&SongFacts::disc, song.disc}, std::pair{&SongFacts::year, song.year}})
        if (facts.*field == 0)
            facts.*field = number;
    facts.compilation = facts.compilation || song.compilation;
    // From here on the database replaces the record's values, even with 0.
    facts.rating = song.rating;
    facts.playCount = song.playCount;
    facts.lastPlayed = song.lastPlayed;
    facts.dateAdded = song.dateAdded;
    facts.persistentId = song.persistentId;
    // The names stay the library's: the song holds their numbers.
    facts.playlists = SharedTexts(library.playlistNames, song.playlists);
}
