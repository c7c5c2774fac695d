#pragma once

// Builds an iPod database's bytes (iTunesDB, or iTunesCDB compressed) record
// by record for tests, fuzz seeds and benchmarks: shapes no real tool writes
// (many playlists sharing songs, long names, floods of bare song records), so
// no binary fixtures are needed. libgpod (IPodBuilder.h) stays the reference
// for what real databases hold.

#include <cstdint>
#include <string>
#include <vector>

namespace itdb {

using Bytes = std::string;

// A song record with its id, its file's path ("iPod_Control/Music/F00/A.mp3",
// written as the database writes it, ':' for '/') and a title; no path, no
// file.
Bytes Song(uint32_t id, const std::string& path, const std::string& title = {});
// A song record of the fewest bytes the reader takes: no texts, no file.
Bytes BareSong();
// A playlist record: its name and its entries, the songs' ids.
Bytes Playlist(const std::string& name, const std::vector<uint32_t>& ids);

// Pieces of a list: each one's bytes written count times.
struct Run {
    Bytes bytes;
    uint64_t count = 1;
    uint32_t records = 1; // records in bytes
};

// A whole database: its songs' records, then its playlists' (the master list
// is not among them). Compressed, as iTunesCDB, at zlib's level; the runs
// are streamed through zlib, never held unpacked, so a database of millions
// of records costs only its packed bytes.
Bytes Database(const std::vector<Run>& songs, const std::vector<Run>& playlists, bool compressed, int level = 1);

// A Play Counts file: its header, saying entries of entryBytes each, and body.
Bytes PlayCounts(uint32_t entries, uint32_t entryBytes, const Bytes& body);

} // namespace itdb
