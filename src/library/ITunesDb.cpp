#include "library/ITunesDb.h"

#include "platform/TextCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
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

// A string record's text: UTF-16LE, or UTF-8 where its encoding says 2. A
// path is not cut, so that it still names its file.
std::optional<std::string> StringOf(std::string_view bytes, const Record& record, bool path)
{
    constexpr size_t kText = 0x28;
    if (record.end - record.begin < kText)
        return std::nullopt;
    const uint32_t encoding = Le32(bytes, record.begin + 0x18);
    const uint32_t length = Le32(bytes, record.begin + 0x1C);
    if (length > record.end - record.begin - kText)
        return std::nullopt;
    const std::string_view raw = bytes.substr(record.begin + kText, length);
    std::string text = encoding == 2 ? SanitizeUtf8(raw)
                                     : Utf16ToUtf8(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), false);
    if (!path)
        text.resize(CutAtCharBoundary(text, kMaxTagTextBytes).size());
    return text;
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
    std::string path;
    SongFacts facts;
};

struct Playlist {
    std::string name;
    std::vector<uint32_t> ids;
};

bool ReadTrack(std::string_view bytes, const Record& record, Track& track)
{
    track.id = Le32(bytes, record.begin + 0x10);
    track.facts.rating = std::min<uint32_t>(static_cast<uint8_t>(bytes[record.begin + 0x1F]) / kRatingStep, 5);
    track.facts.playCount = Le32(bytes, record.begin + 0x50);
    track.facts.lastPlayed = HostTime(Le32(bytes, record.begin + 0x58));
    track.facts.dateAdded = HostTime(Le32(bytes, record.begin + 0x68));
    for (size_t at = record.header; at < record.end;) {
        const std::optional<Record> string = Open(bytes, at, record.end, "mhod", 0x18, true);
        if (!string)
            return false;
        at = string->end;
        std::string* field = nullptr;
        switch (Le32(bytes, string->begin + 12)) {
        case kTitle: field = &track.facts.title; break;
        case kPath: field = &track.path; break;
        case kAlbum: field = &track.facts.album; break;
        case kArtist: field = &track.facts.artist; break;
        case kGenre: field = &track.facts.genre; break;
        case kAlbumArtist: field = &track.facts.albumArtist; break;
        default: continue;
        }
        std::optional<std::string> text = StringOf(bytes, *string, field == &track.path);
        if (!text)
            return false;
        *field = field == &track.path ? RelativePath(std::move(*text)) : std::move(*text);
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
            std::optional<std::string> name = StringOf(bytes, *string, false);
            if (!name)
                return false;
            list.name = std::move(*name);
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
        SongFacts& facts = tracks[i].facts;
        facts.playCount += std::min(Le32(counts, at), UINT32_MAX - facts.playCount);
        if (const uint32_t played = Le32(counts, at + 4); played != 0)
            facts.lastPlayed = HostTime(played);
        if (const uint32_t rating = entry >= 16 ? Le32(counts, at + 12) : 0; rating != 0)
            facts.rating = std::min<uint32_t>(rating / kRatingStep, 5);
    }
}

} // namespace

std::string ParseDatabase(std::string_view database, std::string_view playCounts, const std::string& file,
                          IPodLibrary& library, const std::stop_token& stop)
{
    library.songs.clear();
    library.keys.clear();
    library.playlists.clear();
    if (database.substr(0, 4) != "mhbd")
        return file + " は iPod のデータベースではありません";
    const std::string damaged = file + " が壊れています";
    const std::optional<Record> top = Open(database, 0, database.size(), "mhbd", 0x18, true);
    if (!top)
        return damaged;
    std::string_view body = database.substr(top->header, top->end - top->header);
    // iTunesCDB: everything after the first record is one zlib stream.
    std::string unpacked;
    if (top->header > 0xA8 && database[0xA8] == 1) {
        if (!Unpack(body, unpacked, stop))
            return damaged;
        body = unpacked;
    }
    std::optional<Record> trackList, playlistList, podcastList;
    size_t at = 0;
    for (uint32_t count = Le32(database, 20); count > 0; --count) {
        const std::optional<Record> holder = Open(body, at, body.size(), "mhsd", 16, true);
        if (!holder)
            return damaged;
        at = holder->end;
        std::optional<Record>* kept = nullptr;
        switch (Le32(body, holder->begin + 12)) {
        case kTrackList: kept = &trackList; break;
        case kPlaylistList: kept = &playlistList; break;
        case kPodcastList: kept = &podcastList; break;
        default: continue;
        }
        if (!*kept)
            *kept = holder;
    }
    if (!trackList)
        return damaged;

    std::vector<Track> tracks;
    // Reserved as far as the bytes could hold, whatever the count says.
    if (trackList->end - trackList->header >= 12)
        tracks.reserve(std::min<size_t>(Le32(body, trackList->header + 8), body.size() / 0x6C));
    const bool tracksRead = ReadList(body, *trackList, "mhlt", "mhit", 0x6C, stop, [&](const Record& record) {
        return ReadTrack(body, record, tracks.emplace_back());
    });
    std::vector<Playlist> playlists;
    const std::optional<Record> playlistHolder = playlistList ? playlistList : podcastList;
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
    library.keys.reserve(tracks.size());
    for (Track& track : tracks) {
        if (track.path.empty())
            continue;
        const auto [key, added] =
            library.keys.try_emplace(LibraryKey(track.path), static_cast<uint32_t>(library.songs.size()));
        if (added)
            library.songs.push_back({std::move(track.path), std::move(track.facts)});
        else
            library.songs[key->second] = {std::move(track.path), std::move(track.facts)};
        byId.emplace(track.id, key->second);
    }
    // Entries naming no song of the database, or one without a file, lead
    // nowhere and are left out.
    for (Playlist& playlist : playlists) {
        LibraryPlaylist& kept = library.playlists.emplace_back();
        kept.name = std::move(playlist.name);
        kept.songs.reserve(playlist.ids.size());
        for (const uint32_t id : playlist.ids) {
            const auto found = byId.find(id);
            if (found == byId.end())
                continue;
            kept.songs.push_back(found->second);
            std::vector<std::string>& names = library.songs[found->second].facts.playlists;
            if (std::ranges::find(names, kept.name) == names.end())
                names.push_back(kept.name);
        }
    }
    return {};
}
