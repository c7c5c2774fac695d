#include "library/ITunesDb.h"

#include "platform/TextCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Seconds from the iPod's epoch, 1904-01-01, to 1970-01-01.
constexpr int64_t kMacEpoch = 2082844800;
// A rating counts stars in steps of 20.
constexpr uint32_t kRatingStep = 20;
// The most a compressed database may unpack to; 50,000 songs take about
// 90 MB.
constexpr size_t kMaxUnpacked = 512u << 20;

// Kinds of string record (mhod) a song holds.
constexpr uint32_t kTitle = 1;
constexpr uint32_t kPath = 2;
constexpr uint32_t kAlbum = 3;
constexpr uint32_t kArtist = 4;
constexpr uint32_t kGenre = 5;
constexpr uint32_t kAlbumArtist = 22;
// The string record of a playlist's name.
constexpr uint32_t kPlaylistName = 1;
// List holders (mhsd) by what they hold; the podcast one repeats the
// playlists with podcasts grouped, and is read only when the plain one is
// missing.
constexpr uint32_t kTrackList = 1;
constexpr uint32_t kPlaylistList = 2;
constexpr uint32_t kPodcastList = 3;

uint32_t Le32(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

uint16_t Le16(std::string_view bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

int64_t HostTime(uint32_t macTime)
{
    return macTime == 0 ? 0 : static_cast<int64_t>(macTime) - kMacEpoch;
}

// One record: its tag at begin, its own header up to header, and with what
// it holds up to end.
struct Record {
    size_t begin;
    size_t header;
    size_t end;
};

// The record of tag at `at`, if it lies wholly before limit: its header of at
// least minHeader bytes (the fields read from it), and its whole length at +8
// when withTotal. A list head (mhlt, mhlp) has none: its count is at +8 and
// its members follow it.
std::optional<Record> Open(std::string_view bytes, size_t at, size_t limit, std::string_view tag, uint32_t minHeader,
                           bool withTotal)
{
    if (at > limit || limit - at < 12 || bytes.substr(at, 4) != tag)
        return std::nullopt;
    const uint32_t header = Le32(bytes, at + 4);
    if (header < std::max<uint32_t>(minHeader, 12) || header > limit - at)
        return std::nullopt;
    size_t total = header;
    if (withTotal) {
        total = Le32(bytes, at + 8);
        if (total < header || total > limit - at)
            return std::nullopt;
    }
    return Record{at, at + header, at + total};
}

// Where a string record's text lies in bytes (UTF-16LE, or UTF-8 where its
// encoding says 2).
std::optional<LibraryText> TextOf(std::string_view bytes, const Record& record)
{
    constexpr size_t kText = 0x28;
    if (record.end - record.begin < kText)
        return std::nullopt;
    const uint32_t encoding = Le32(bytes, record.begin + 0x18);
    const uint32_t length = Le32(bytes, record.begin + 0x1C);
    if (length > record.end - record.begin - kText)
        return std::nullopt;
    return LibraryText{static_cast<uint32_t>(record.begin + kText), length, encoding == 2};
}

std::string Decoded(std::string_view bytes, const LibraryText& text)
{
    const std::string_view raw = bytes.substr(text.at, text.size);
    if (text.utf8)
        return SanitizeUtf8(raw);
    const auto Wide = [&] { return Utf16ToUtf8(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), false); };
    if (raw.size() % 2 != 0)
        return Wide();
    // Paths are ASCII as a rule, and narrowed directly.
    std::string narrow(raw.size() / 2, '\0');
    for (size_t i = 0; i < narrow.size(); ++i) {
        const auto low = static_cast<uint8_t>(raw[2 * i]);
        if (raw[2 * i + 1] != 0 || low == 0 || low >= 0x80)
            return Wide();
        narrow[i] = static_cast<char>(low);
    }
    return narrow;
}

// The database's ":iPod_Control:Music:F12:ABCD.mp3" as a relative path.
std::string RelativePath(std::string path)
{
    std::ranges::replace(path, ':', '/');
    const size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

struct Track {
    uint32_t id = 0;
    LibrarySong song;
};

struct Playlist {
    std::string name;
    std::vector<uint32_t> ids;
    uint64_t persistentId = 0;
};

// A song's record; its texts' bytes are kept in texts, undecoded.
bool ReadTrack(std::string_view bytes, const Record& record, std::string& texts, Track& track)
{
    LibrarySong& song = track.song;
    track.id = Le32(bytes, record.begin + 0x10);
    song.compilation = bytes[record.begin + 0x1E] != 0;
    song.track = Le32(bytes, record.begin + 0x2C);
    song.year = Le32(bytes, record.begin + 0x34);
    song.disc = Le32(bytes, record.begin + 0x5C);
    song.rating = std::min<uint32_t>(static_cast<uint8_t>(bytes[record.begin + 0x1F]) / kRatingStep, 5);
    song.playCount = Le32(bytes, record.begin + 0x50);
    song.lastPlayed = HostTime(Le32(bytes, record.begin + 0x58));
    song.dateAdded = HostTime(Le32(bytes, record.begin + 0x68));
    if (record.header - record.begin >= 0x78)
        song.persistentId = Le32(bytes, record.begin + 0x70) | uint64_t{Le32(bytes, record.begin + 0x74)} << 32;
    for (size_t at = record.header; at < record.end;) {
        const std::optional<Record> string = Open(bytes, at, record.end, "mhod", 0x18, true);
        if (!string)
            return false;
        at = string->end;
        LibraryText* field = nullptr;
        LibraryText path;
        switch (Le32(bytes, string->begin + 12)) {
        case kTitle: field = &song.title; break;
        case kPath: field = &path; break;
        case kAlbum: field = &song.album; break;
        case kArtist: field = &song.artist; break;
        case kGenre: field = &song.genre; break;
        case kAlbumArtist: field = &song.albumArtist; break;
        default: continue;
        }
        const std::optional<LibraryText> text = TextOf(bytes, *string);
        if (!text)
            return false;
        if (field == &path) {
            song.path = RelativePath(Decoded(bytes, *text));
            continue;
        }
        *field = {static_cast<uint32_t>(texts.size()), text->size, text->utf8};
        texts.append(bytes.substr(text->at, text->size));
    }
    return true;
}

// The master list and the podcasts list are not the user's playlists: they
// come back empty and unnamed, and are left out.
bool ReadPlaylist(std::string_view bytes, const Record& record, std::optional<Playlist>& playlist)
{
    const bool master = bytes[record.begin + 20] != 0;
    const bool podcasts = record.header - record.begin >= 0x2C && Le16(bytes, record.begin + 0x2A) == 1;
    Playlist list;
    if (record.header - record.begin >= 0x24)
        list.persistentId = Le32(bytes, record.begin + 0x1C) | uint64_t{Le32(bytes, record.begin + 0x20)} << 32;
    bool named = false;
    for (size_t at = record.header; at < record.end;) {
        if (bytes.substr(at, 4) == "mhip") {
            const std::optional<Record> item = Open(bytes, at, record.end, "mhip", 0x1C, true);
            if (!item)
                return false;
            list.ids.push_back(Le32(bytes, item->begin + 24));
            at = item->end;
            continue;
        }
        const std::optional<Record> string = Open(bytes, at, record.end, "mhod", 0x18, true);
        if (!string)
            return false;
        at = string->end;
        if (!named && Le32(bytes, string->begin + 12) == kPlaylistName) {
            const std::optional<LibraryText> name = TextOf(bytes, *string);
            if (!name)
                return false;
            list.name = Decoded(bytes, *name);
            list.name.resize(CutAtCharBoundary(list.name, kMaxLibraryTextBytes).size());
            named = true;
        }
    }
    if (!master && !podcasts)
        playlist = std::move(list);
    return true;
}

// The members of a list head (mhlt of songs, mhlp of playlists) held by
// holder, each read by read.
template <typename Read>
bool ReadList(std::string_view bytes, const Record& holder, std::string_view head, std::string_view member,
              uint32_t minMember, const std::stop_token& stop, Read read)
{
    const std::optional<Record> list = Open(bytes, holder.header, holder.end, head, 12, false);
    if (!list)
        return false;
    size_t at = list->end;
    for (uint32_t count = Le32(bytes, list->begin + 8); count > 0; --count) {
        const std::optional<Record> item = Open(bytes, at, holder.end, member, minMember, true);
        if (!item || stop.stop_requested() || !read(*item))
            return false;
        at = item->end;
    }
    return true;
}

// The holders read: the first of the songs, and the first of the
// playlists, else the first of the podcasts' copy of them.
struct Holders {
    std::optional<Record> tracks;
    std::optional<Record> playlists;
    std::optional<Record> podcasts;

    void Meet(uint32_t type, const Record& holder)
    {
        std::optional<Record>* kept = type == kTrackList      ? &tracks
                                      : type == kPlaylistList ? &playlists
                                      : type == kPodcastList  ? &podcasts
                                                              : nullptr;
        if (kept != nullptr && !*kept)
            *kept = holder;
    }
    std::optional<Record> PlaylistHolder() const { return playlists ? playlists : podcasts; }
};

bool Unpack(std::string_view packed, std::string& out, const std::stop_token& stop)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int result = Z_OK;
    while (result == Z_OK && out.size() < kMaxUnpacked && !stop.stop_requested()) {
        const size_t done = out.size();
        const size_t chunk = std::min<size_t>(1u << 20, kMaxUnpacked - done);
        out.resize(done + chunk);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        stream.avail_out = static_cast<uInt>(chunk);
        result = inflate(&stream, Z_NO_FLUSH);
        out.resize(done + chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

// The iPod counts plays in "Play Counts", one entry per song of the database
// in its order: plays since it was filled, the last play, and (in entries of
// 16 bytes or more) the rating. Entries for another number of songs belong
// to another database and are left out.
void AddPlayCounts(std::string_view counts, std::vector<Track>& tracks)
{
    if (counts.size() < 16 || counts.substr(0, 4) != "mhdp")
        return;
    const uint32_t header = Le32(counts, 4);
    const uint32_t entry = Le32(counts, 8);
    const uint32_t entries = Le32(counts, 12);
    if (header < 16 || header > counts.size() || entry < 12 || entries != tracks.size() ||
        (counts.size() - header) / entry < entries)
        return;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const size_t at = header + i * entry;
        LibrarySong& song = tracks[i].song;
        song.playCount += std::min(Le32(counts, at), UINT32_MAX - song.playCount);
        if (const uint32_t played = Le32(counts, at + 4); played != 0)
            song.lastPlayed = HostTime(played);
        if (const uint32_t rating = entry >= 16 ? Le32(counts, at + 12) : 0; rating != 0)
            song.rating = std::min<uint32_t>(rating / kRatingStep, 5);
    }
}

} // namespace

std::string ParseDatabase(std::string_view database, std::string_view playCounts, const std::string& file,
                          IPodLibrary& library, const std::stop_token& stop)
{
    library.texts.clear();
    library.songs.clear();
    library.index = LibraryIndex();
    library.playlists.clear();
    if (database.substr(0, 4) != "mhbd")
        return file + " は iPod のデータベースではありません";
    const std::string damaged = file + " が壊れています";
    const std::optional<Record> top = Open(database, 0, database.size(), "mhbd", 0x18, true);
    if (!top)
        return damaged;
    const uint32_t holders = Le32(database, 20);
    // The records after the first.
    std::string_view body = database.substr(top->header, top->end - top->header);
    // iTunesCDB: everything after the first record is one zlib stream.
    std::string unpacked;
    if (top->header > 0xA8 && database[0xA8] == 1) {
        if (!Unpack(body, unpacked, stop))
            return damaged;
        body = unpacked;
    }
    Holders read;
    size_t at = 0;
    for (uint32_t count = holders; count > 0; --count) {
        const std::optional<Record> holder = Open(body, at, body.size(), "mhsd", 16, true);
        if (!holder)
            return damaged;
        at = holder->end;
        read.Meet(Le32(body, holder->begin + 12), *holder);
    }
    if (!read.tracks)
        return damaged;
    const Record trackList = *read.tracks;

    std::vector<Track> tracks;
    std::string texts;
    // Reserved as far as the bytes could hold, whatever the count says.
    if (trackList.end - trackList.header >= 12)
        tracks.reserve(std::min<size_t>(Le32(body, trackList.header + 8), body.size() / 0x6C));
    const bool tracksRead = ReadList(body, trackList, "mhlt", "mhit", 0x6C, stop, [&](const Record& record) {
        return ReadTrack(body, record, texts, tracks.emplace_back());
    });
    std::vector<Playlist> playlists;
    const std::optional<Record> playlistHolder = read.PlaylistHolder();
    const bool playlistsRead =
        !playlistHolder || ReadList(body, *playlistHolder, "mhlp", "mhyp", 0x18, stop, [&](const Record& record) {
            std::optional<Playlist> playlist;
            if (!ReadPlaylist(body, record, playlist))
                return false;
            if (playlist)
                playlists.push_back(std::move(*playlist));
            return true;
        });
    if (!tracksRead || !playlistsRead)
        return damaged;

    AddPlayCounts(playCounts, tracks);
    // Each database song by its id, as the index of its file's song.
    std::unordered_map<uint32_t, uint32_t> byId;
    byId.reserve(tracks.size());
    library.songs.reserve(tracks.size());
    library.index.Reserve(tracks.size());
    std::string key;
    for (Track& track : tracks) {
        if (track.song.path.empty())
            continue;
        key.clear();
        AppendLibraryKey(key, track.song.path);
        uint32_t song = library.index.Add(key);
        if (song == LibraryIndex::kNone) {
            song = static_cast<uint32_t>(library.songs.size());
            library.songs.push_back(std::move(track.song));
        } else {
            library.songs[song] = std::move(track.song);
        }
        byId.emplace(track.id, song);
    }
    // Entries naming no song of the database, or one without a file, lead
    // nowhere and are left out.
    for (Playlist& playlist : playlists) {
        const auto number = static_cast<uint32_t>(library.playlists.size());
        LibraryPlaylist& kept = library.playlists.emplace_back();
        kept.name = std::move(playlist.name);
        kept.persistentId = playlist.persistentId;
        kept.songs.reserve(playlist.ids.size());
        for (const uint32_t id : playlist.ids) {
            const auto found = byId.find(id);
            if (found == byId.end())
                continue;
            kept.songs.push_back(found->second);
            std::vector<uint32_t>& in = library.songs[found->second].playlists;
            // Listed once per playlist name, as the song's record gives them.
            if (std::ranges::none_of(in, [&](uint32_t other) { return library.playlists[other].name == kept.name; }))
                in.push_back(number);
        }
    }
    library.texts = std::move(texts);
    return {};
}

DatabaseBytes::DatabaseBytes(size_t size) : m_data(new (std::nothrow) char[size]), m_size(m_data ? size : 0) {}

std::optional<DatabaseBytes> ReadDatabaseParts(size_t size, const std::function<bool(size_t, char*, size_t)>& read)
{
    const auto ReadWhole = [&]() -> std::optional<DatabaseBytes> {
        DatabaseBytes bytes(size);
        if (bytes.Size() != size || !read(0, bytes.Data(), size))
            return std::nullopt;
        return bytes;
    };
    // The first record, and when it is whole and not compressed its holders'
    // own headers.
    std::string top(std::min<size_t>(size, 12), '\0');
    if (!read(0, top.data(), top.size()))
        return std::nullopt;
    const uint32_t header = top.size() == 12 ? Le32(top, 4) : 0;
    if (header < 0x18 || header > size)
        return ReadWhole();
    top.resize(header);
    if (!read(12, top.data() + 12, header - 12))
        return std::nullopt;
    const std::optional<Record> database = Open(top, 0, size, "mhbd", 0x18, true);
    if (!database || (header > 0xA8 && top[0xA8] == 1))
        return ReadWhole();
    Holders holders;
    size_t at = header;
    for (uint32_t count = Le32(top, 20); count > 0; --count) {
        std::string own(16, '\0');
        if (database->end - at < 16 || !read(at, own.data(), 16))
            return ReadWhole();
        const std::optional<Record> holder = Open(own, 0, database->end - at, "mhsd", 16, true);
        if (!holder)
            return ReadWhole();
        holders.Meet(Le32(own, 12), Record{at, at + holder->header, at + holder->end});
        at += holder->end;
    }
    // The first record and the holders read, as a database of their own.
    std::vector<Record> kept;
    for (const std::optional<Record>& holder : {holders.tracks, holders.PlaylistHolder()})
        if (holder)
            kept.push_back(*holder);
    size_t total = header;
    for (const Record& holder : kept)
        total += holder.end - holder.begin;
    DatabaseBytes bytes(total);
    if (bytes.Size() != total)
        return std::nullopt;
    std::copy(top.begin(), top.end(), bytes.Data());
    size_t into = header;
    for (const Record& holder : kept) {
        if (!read(holder.begin, bytes.Data() + into, holder.end - holder.begin))
            return std::nullopt;
        into += holder.end - holder.begin;
    }
    for (const auto& [offset, value] : {std::pair{size_t(8), total}, std::pair{size_t(20), kept.size()}})
        for (size_t i = 0; i < 4; ++i)
            bytes.Data()[offset + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}
