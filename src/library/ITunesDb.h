#pragma once

#include "library/IPodLibrary.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The iPod's database as stored: iTunesDB, or iTunesCDB (the same with all
// but its first record compressed), and the "Play Counts" file where the iPod
// counts plays and ratings made since it was last filled. Outside input,
// read like a tag: every size is checked against what holds it, so a
// damaged or hostile database costs no more than its own bytes: time in
// proportion to its records, whatever their shape, and memory in proportion
// to the bytes unpacked, which stop at kMaxDatabaseUnpacked.

// The most a compressed database may unpack to, as much as is read of a
// plain one. iTunes writes a song as about 1.5 KB (its record and texts, its
// album's entry, its entries in both copies of the master list), and each
// entry of a playlist as some 250 bytes (twice over): 50,000 songs, more
// than the largest iPod was sold to hold, take some 90 MB, and heavy
// playlists as much again. Room for that and long texts, and still a bound
// on what a small file can make the reader hold.
constexpr size_t kMaxDatabaseUnpacked = 256u << 20;

// Fills library's texts, songs, index and playlists from the database's
// bytes and returns ""; or, when they are not a whole database, leaves them
// empty and returns why (named after file, "iTunesDB" or "iTunesCDB"): one
// that is damaged, or would unpack past kMaxDatabaseUnpacked. Play counts
// that are damaged or belong to another database are left out. A stop
// requested ends the reading with library left empty and returns "": the
// search that asked is ending. Throws std::bad_alloc when memory runs out.
std::string ParseDatabase(std::string_view database, std::string_view playCounts, const std::string& file,
                          IPodLibrary& library, const LibraryStop& stop = {});

// The bytes of a database file as read, never zeroed first: a database is
// megabytes, and every byte is read over. Size() is 0 when the memory could
// not be had.
class DatabaseBytes {
public:
    explicit DatabaseBytes(size_t size);

    char* Data() { return m_data.get(); }
    size_t Size() const { return m_size; }
    std::string_view View() const { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size;
};

// Reads of a database file of size bytes what ParseDatabase looks at: its
// first record and the holders of the songs and playlists it reads, as a
// database of their own (an iPod's database also holds albums, artists and a
// second copy of the playlists, a quarter of its bytes, which stay unread).
// A compressed database, or one that cannot be walked so, is read whole.
// read(offset, into, size) reads that much (a file that ends early leaves
// zeros) or fails; nullopt when it failed.
std::optional<DatabaseBytes> ReadDatabaseParts(size_t size,
                                               const std::function<bool(size_t, char*, size_t)>& read);
