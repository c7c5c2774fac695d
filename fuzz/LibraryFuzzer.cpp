// libFuzzer entry point for the iPod's database: an input is a "Play Counts"
// file and a database (iTunesDB or iTunesCDB), the first two bytes giving
// the length of the counts (little-endian). The record read must keep its
// contract: texts UTF-8 within kMaxTagTextBytes, ratings 0 to 5, keys folded,
// paths relative, playlist names known to the songs that name them, and
// nothing read from a database said to be unreadable; and reading only the
// parts of the file the parser looks at must read the same.

#include "library/ITunesDb.h"
#include "platform/TextCodec.h"
#include "songs/LibraryFacts.h"

#include <algorithm>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken contract: %s\n", what);
        std::abort();
    }
}

void CheckText(std::string_view text)
{
    Check(IsValidUtf8(text), "text is not UTF-8");
    Check(text.size() <= kMaxTagTextBytes, "text too long");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t countsSize = size < 2 ? 0 : std::min<size_t>(size - 2, data[0] | data[1] << 8);
    const std::string_view counts = input.substr(std::min<size_t>(size, 2), countsSize);
    const std::string_view database = input.substr(std::min<size_t>(size, 2) + countsSize);

    IPodLibrary library;
    const std::string problem = ParseDatabase(database, counts, "iTunesDB", library);

    // Reading only the parts of the file the parser looks at changes nothing.
    const std::optional<DatabaseBytes> parts =
        ReadDatabaseParts(database.size(), [&](size_t at, char* into, size_t length) {
            Check(at <= database.size() && length <= database.size() - at, "read outside the file");
            std::copy_n(database.data() + at, length, into);
            return true;
        });
    Check(parts.has_value() && parts->Size() <= database.size(), "parts not read");
    IPodLibrary fromParts;
    Check(ParseDatabase(parts->View(), counts, "iTunesDB", fromParts) == problem, "parts read otherwise");
    Check(fromParts.songs.size() == library.songs.size() && fromParts.playlists.size() == library.playlists.size(),
          "parts hold other songs");
    for (size_t i = 0; i < library.songs.size(); ++i) {
        const SongFacts whole = LibraryFacts(library, library.songs[i]);
        const SongFacts part = LibraryFacts(fromParts, fromParts.songs[i]);
        Check(fromParts.songs[i].path == library.songs[i].path && part.title == whole.title &&
                  part.artist == whole.artist && part.album == whole.album && part.genre == whole.genre &&
                  part.albumArtist == whole.albumArtist && part.playCount == whole.playCount &&
                  part.playlists == whole.playlists,
              "parts give another song");
    }
    CheckText(problem);
    Check(problem.empty() || (library.songs.empty() && library.playlists.empty() && library.texts.empty()),
          "unreadable database read");
    Check(library.index.Size() == library.songs.size(), "songs and keys differ");
    for (uint32_t i = 0; i < library.songs.size(); ++i)
        Check(library.index.Lookup(LibraryKey(library.songs[i].path)) == i, "key not the song's");
    std::unordered_set<std::string_view> names;
    for (const LibraryPlaylist& playlist : library.playlists)
        names.insert(playlist.name);
    for (const LibrarySong& song : library.songs) {
        Check(!song.path.empty() && song.path.front() != '/', "path not relative");
        for (const LibraryText* text : {&song.title, &song.artist, &song.album, &song.genre, &song.albumArtist})
            Check(text->at <= library.texts.size() && text->size <= library.texts.size() - text->at,
                  "text outside the database");
        const SongFacts facts = LibraryFacts(library, song);
        for (const std::string* text : {&facts.title, &facts.artist, &facts.album, &facts.genre, &facts.albumArtist})
            CheckText(*text);
        Check(facts.rating <= 5, "rating above 5 stars");
        for (const std::string& name : facts.playlists) {
            CheckText(name);
            Check(names.contains(name), "playlist named by a song is unknown");
        }
    }
    for (const LibraryPlaylist& playlist : library.playlists) {
        CheckText(playlist.name);
        for (const uint32_t index : playlist.songs)
            Check(index < library.songs.size(), "playlist entry names no song");
    }
    return 0;
}
