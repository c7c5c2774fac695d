#include "library/ITunesDb.h"

#include "platform/TextCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Seconds from the iPod's epoch, 1904-01-01, to 1970-01-01.
constexpr int64_t kMacEpoch = 2082844800;
// A rating counts stars in steps of 20.
constexpr uint32_t kRatingStep = 20;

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

// A song's record as read, and the database's id of it.
struct Track {
    uint32_t id = 0;
    LibrarySong song;
};

// A song's record; its texts' bytes are appended to texts, undecoded.
bool ReadTrack(std::string_view bytes, const Record& record, std::string& texts, Track& track,
               const LibraryStop& stop)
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
        if (!string || stop.Requested())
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

// The least bytes of a record the lists hold, by which their counts are
// weighed against the bytes present: a song (mhit), a playlist (mhyp).
constexpr uint32_t kMinTrack = 0x6C;
constexpr uint32_t kMinPlaylist = 0x18;

// The members of a list head (mhlt of songs, mhlp of playlists) held by
// holder, each read by read.
template <typename Read>
bool ReadList(std::string_view bytes, const Record& holder, std::string_view head, std::string_view member,
              uint32_t minMember, const LibraryStop& stop, Read read)
{
    const std::optional<Record> list = Open(bytes, holder.header, holder.end, head, 12, false);
    if (!list)
        return false;
    size_t at = list->end;
    for (uint32_t count = Le32(bytes, list->begin + 8); count > 0; --count) {
        const std::optional<Record> item = Open(bytes, at, holder.end, member, minMember, true);
        if (!item || stop.Requested() || !read(*item))
            return false;
        at = item->end;
    }
    return true;
}

// How many members a list head of holder says it has, as far as the bytes
// after it could hold records of minMember bytes, and as far as a quarter of
// its bytes pays for what a member takes once read (kept): what is reserved
// for them. A real song or playlist takes several times what is kept of it
// (a song about 1 KB, its record here some 150 bytes), so a real list is
// reserved whole, and a flood of bare records reserves no more than a quarter
// of the bytes it came in.
size_t ListCount(std::string_view bytes, const Record& holder, uint32_t minMember, size_t kept)
{
    constexpr size_t kPaidShare = 4;
    if (holder.end - holder.header < 12)
        return 0;
    const size_t present = holder.end - holder.header;
    return std::min({size_t{Le32(bytes, holder.header + 8)}, present / minMember, present / (kPaidShare * kept)});
}

// A holder of songs or playlists (mhsd) and the bytes it lies in: the
// database's, or for a compressed one its own, unpacked.
struct Holder {
    std::string_view bytes;
    Record record;
};

// The iPod counts plays in "Play Counts", one entry per song of the database
// in its order: plays since it was filled, the last play, and (in entries of
// 16 bytes or more) the rating. Entries for another number of songs belong
// to another database and are left out.
class PlayCounts {
public:
    PlayCounts(std::string_view counts, size_t songs)
    {
        if (counts.size() < 16 || counts.substr(0, 4) != "mhdp")
            return;
        const uint32_t header = Le32(counts, 4);
        const uint32_t entry = Le32(counts, 8);
        const uint32_t entries = Le32(counts, 12);
        if (header < 16 || header > counts.size() || entry < 12 || entries != songs ||
            (counts.size() - header) / entry < entries)
            return;
        m_counts = counts;
        m_header = header;
        m_entry = entry;
    }

    // Adds the counts of the database's song number i.
    void AddTo(size_t i, LibrarySong& song) const
    {
        if (m_counts.empty())
            return;
        const size_t at = m_header + i * m_entry;
        song.playCount += std::min(Le32(m_counts, at), UINT32_MAX - song.playCount);
        if (const uint32_t played = Le32(m_counts, at + 4); played != 0)
            song.lastPlayed = HostTime(played);
        if (const uint32_t rating = m_entry >= 16 ? Le32(m_counts, at + 12) : 0; rating != 0)
            song.rating = std::min<uint32_t>(rating / kRatingStep, 5);
    }

private:
    std::string_view m_counts;
    size_t m_header = 0;
    size_t m_entry = 0;
};

// The database's ids of its songs, each with the index of its file's song:
// sorted once, the first song of an id found by halving, so that a playlist
// entry costs no more than the log of the songs.
class SongsById {
public:
    void Reserve(size_t songs) { m_pairs.reserve(songs); }
    void Add(uint32_t id, uint32_t song) { m_pairs.emplace_back(id, song); }
    void Seal() { std::ranges::stable_sort(m_pairs, {}, &std::pair<uint32_t, uint32_t>::first); }
    uint32_t Find(uint32_t id) const
    {
        const auto found = std::ranges::lower_bound(m_pairs, id, {}, &std::pair<uint32_t, uint32_t>::first);
        return found == m_pairs.end() || found->first != id ? LibraryIndex::kNone : found->second;
    }

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_pairs;
};

// The songs of holder into library, each with the counts the iPod made since
// it was filled. Songs without a file are passed over, and their texts not
// kept.
bool ReadSongs(const Holder& holder, std::string_view playCounts, IPodLibrary& library, SongsById& byId,
               const LibraryStop& stop)
{
    const std::string_view bytes = holder.bytes;
    const size_t count = ListCount(bytes, holder.record, kMinTrack, sizeof(LibrarySong));
    if (holder.record.end - holder.record.header < 12)
        return false;
    const PlayCounts counts(playCounts, Le32(bytes, holder.record.header + 8));
    library.songs.reserve(count);
    library.index.Reserve(count);
    byId.Reserve(count);
    size_t number = 0;
    Track track;
    std::string key;
    const bool read = ReadList(bytes, holder.record, "mhlt", "mhit", kMinTrack, stop, [&](const Record& record) {
        const size_t textsBefore = library.texts.size();
        track = Track();
        if (!ReadTrack(bytes, record, library.texts, track, stop))
            return false;
        counts.AddTo(number++, track.song);
        if (track.song.path.empty()) {
            library.texts.resize(textsBefore);
            return true;
        }
        key.clear();
        AppendLibraryKey(key, track.song.path);
        uint32_t song = library.index.Add(key);
        if (song == LibraryIndex::kNone) {
            song = static_cast<uint32_t>(library.songs.size());
            library.songs.push_back(std::move(track.song));
        } else {
            library.songs[song] = std::move(track.song);
        }
        byId.Add(track.id, song);
        return true;
    });
    byId.Seal();
    return read;
}

// A playlist's record into library, its name into names and its entries as
// songs by their index; entries naming no song of the database, or one
// without a file, lead nowhere and are left out. The master list and the
// podcasts list are not the user's playlists: they come back empty and
// unnamed, and are left out.
bool ReadPlaylist(std::string_view bytes, const Record& record, const SongsById& byId, IPodLibrary& library,
                  std::vector<std::string>& names, const LibraryStop& stop)
{
    const bool master = bytes[record.begin + 20] != 0;
    const bool podcasts = record.header - record.begin >= 0x2C && Le16(bytes, record.begin + 0x2A) == 1;
    LibraryPlaylist list;
    if (record.header - record.begin >= 0x24)
        list.persistentId = Le32(bytes, record.begin + 0x1C) | uint64_t{Le32(bytes, record.begin + 0x20)} << 32;
    std::string name;
    bool named = false;
    for (size_t at = record.header; at < record.end;) {
        if (stop.Requested())
            return false;
        if (bytes.substr(at, 4) == "mhip") {
            const std::optional<Record> item = Open(bytes, at, record.end, "mhip", 0x1C, true);
            if (!item)
                return false;
            if (const uint32_t song = byId.Find(Le32(bytes, item->begin + 24)); song != LibraryIndex::kNone)
                list.songs.push_back(song);
            at = item->end;
            continue;
        }
        const std::optional<Record> string = Open(bytes, at, record.end, "mhod", 0x18, true);
        if (!string)
            return false;
        at = string->end;
        if (!named && Le32(bytes, string->begin + 12) == kPlaylistName) {
            const std::optional<LibraryText> text = TextOf(bytes, *string);
            if (!text)
                return false;
            name = Decoded(bytes, *text);
            name.resize(CutAtCharBoundary(name, kMaxLibraryTextBytes).size());
            named = true;
        }
    }
    if (!master && !podcasts) {
        library.playlists.push_back(std::move(list));
        names.push_back(std::move(name));
    }
    return true;
}

// Gives each playlist its name from the shared table, and each song the
// playlists holding it, in their order, listed once per playlist name as the
// song's record gives them. Linear in the entries: a name met before is
// found by its hash, and only songs of such names are looked up in a set.
bool LinkPlaylists(IPodLibrary& library, std::vector<std::string> names, const LibraryStop& stop)
{
    auto table = std::make_shared<const std::vector<std::string>>(std::move(names));
    const size_t count = library.playlists.size();
    // The first playlist of each name, and whether a later one shares it.
    std::unordered_map<std::string_view, uint32_t> firstOfName;
    firstOfName.reserve(count);
    std::vector<uint32_t> first(count);
    std::vector<bool> shared(count, false);
    for (uint32_t p = 0; p < count; ++p) {
        if (stop.Requested())
            return false;
        library.playlists[p].name = (*table)[p];
        const auto [found, fresh] = firstOfName.try_emplace((*table)[p], p);
        first[p] = found->second;
        if (!fresh)
            shared[found->second] = true;
    }
    // Songs already listed under a shared name, as (first playlist, song).
    std::unordered_set<uint64_t> listed;
    for (uint32_t p = 0; p < count; ++p) {
        for (const uint32_t song : library.playlists[p].songs) {
            if (stop.Requested())
                return false;
            std::vector<uint32_t>& in = library.songs[song].playlists;
            if (!in.empty() && in.back() == p)
                continue;
            if (shared[first[p]] && !listed.insert(uint64_t{first[p]} << 32 | song).second)
                continue;
            in.push_back(p);
        }
    }
    library.playlistNames = std::move(table);
    return true;
}

// The holders read: the first of the songs, and the first of the
// playlists, else the first of the podcasts' copy of them.
struct Holders {
    std::optional<Record> tracks;
    std::optional<Record> playlists;
    std::optional<Record> podcasts;

    // Whether a holder of type met now is one to keep.
    bool Wants(uint32_t type) const
    {
        return (type == kTrackList && !tracks) || (type == kPlaylistList && !playlists) ||
            (type == kPodcastList && !podcasts && !playlists);
    }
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

// A zlib stream unpacked a piece at a time, never past kMaxDatabaseUnpacked in
// all.
class Inflation {
public:
    enum class Outcome { Done, Short, TooBig, Stopped };

    explicit Inflation(std::string_view packed)
    {
        m_open = inflateInit(&m_stream) == Z_OK;
        m_ready = m_open;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        m_stream.avail_in = static_cast<uInt>(packed.size());
    }
    ~Inflation()
    {
        if (m_open)
            inflateEnd(&m_stream);
    }
    Inflation(const Inflation&) = delete;
    Inflation& operator=(const Inflation&) = delete;

    // Whether size bytes more stay within kMaxDatabaseUnpacked.
    bool Fits(size_t size) const { return size <= kMaxDatabaseUnpacked - m_unpacked; }

    // Unpacks the next size bytes into into, or passes over them when into
    // is nullptr; Short when the stream ends or breaks before.
    Outcome Take(char* into, size_t size, const LibraryStop& stop)
    {
        if (!Fits(size))
            return Outcome::TooBig;
        for (size_t done = 0; done < size;) {
            if (stop.Requested())
                return Outcome::Stopped;
            if (!m_ready || m_ended)
                return Outcome::Short;
            const size_t piece = std::min(size - done, kPiece);
            const size_t made = Inflate(into != nullptr ? into + done : Scratch(), piece);
            done += made;
            m_unpacked += made;
        }
        return Outcome::Done;
    }

    // Passes over what the stream holds after what was taken, to its end.
    Outcome Finish(const LibraryStop& stop)
    {
        while (!m_ended) {
            if (!m_ready)
                return Outcome::Short;
            if (m_unpacked == kMaxDatabaseUnpacked) {
                // Only the stream's end may follow.
                if (Inflate(Scratch(), 1) != 0)
                    return Outcome::TooBig;
                continue;
            }
            const Outcome outcome = Take(nullptr, std::min(kMaxDatabaseUnpacked - m_unpacked, kPiece), stop);
            if (outcome == Outcome::Stopped)
                return outcome;
        }
        return Outcome::Done;
    }

private:
    // Pieces of 1 MiB: a stop is heard between them.
    static constexpr size_t kPiece = 1u << 20;

    // One call of inflate into size bytes at into; how many it made.
    size_t Inflate(char* into, size_t size)
    {
        m_stream.next_out = reinterpret_cast<Bytef*>(into);
        m_stream.avail_out = static_cast<uInt>(size);
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            m_ended = true;
        else if (result != Z_OK)
            m_ready = false;
        return size - m_stream.avail_out;
    }
    char* Scratch()
    {
        if (!m_scratch)
            m_scratch.reset(new char[kPiece]);
        return m_scratch.get();
    }

    z_stream m_stream{};
    bool m_open = false;
    // Neither broken nor at its end.
    bool m_ready = false;
    bool m_ended = false;
    size_t m_unpacked = 0;
    std::unique_ptr<char[]> m_scratch;
};

// The holders kept of a compressed database, each unpacked into a buffer of
// its own sized once from its header's total length.
struct UnpackedHolders {
    std::optional<DatabaseBytes> tracks;
    std::optional<DatabaseBytes> playlists;
    std::optional<DatabaseBytes> podcasts;
};

// Unpacks the holders of a compressed database's body; "" when they are
// whole, else why not.
std::string Unpack(std::string_view packed, uint32_t holders, UnpackedHolders& kept, const std::string& file,
                   const LibraryStop& stop)
{
    const std::string damaged = file + " が壊れています";
    const std::string tooBig = file + " が大きすぎます";
    Inflation stream(packed);
    Holders seen;
    const auto Failed = [&](Inflation::Outcome outcome) {
        return outcome == Inflation::Outcome::TooBig ? tooBig : outcome == Inflation::Outcome::Stopped ? "" : damaged;
    };
    for (uint32_t count = holders; count > 0; --count) {
        char own[16];
        if (const Inflation::Outcome outcome = stream.Take(own, sizeof own, stop); outcome != Inflation::Outcome::Done)
            return Failed(outcome);
        const std::string_view head(own, sizeof own);
        const uint32_t total = Le32(head, 8);
        const std::optional<Record> holder = Open(head, 0, std::max<size_t>(total, 16), "mhsd", 16, true);
        if (!holder)
            return damaged;
        if (!stream.Fits(total - sizeof own))
            return tooBig;
        const uint32_t type = Le32(head, 12);
        std::optional<DatabaseBytes>* into = !seen.Wants(type)       ? nullptr
                                             : type == kTrackList    ? &kept.tracks
                                             : type == kPlaylistList ? &kept.playlists
                                                                     : &kept.podcasts;
        char* bytes = nullptr;
        if (into != nullptr) {
            into->emplace(total);
            if ((*into)->Size() != total)
                throw std::bad_alloc();
            std::copy(own, own + sizeof own, (*into)->Data());
            bytes = (*into)->Data() + sizeof own;
            seen.Meet(type, Record{0, holder->header, total});
            if (type == kPlaylistList)
                kept.podcasts.reset();
        }
        if (const Inflation::Outcome outcome = stream.Take(bytes, total - sizeof own, stop);
            outcome != Inflation::Outcome::Done)
            return Failed(outcome);
    }
    if (const Inflation::Outcome outcome = stream.Finish(stop); outcome != Inflation::Outcome::Done)
        return Failed(outcome);
    return {};
}

// The library from its holders of songs and of playlists (none: no
// playlists); false when they are not whole.
bool ReadLibrary(const Holder& tracks, const std::optional<Holder>& playlists, std::string_view playCounts,
                 IPodLibrary& library, const LibraryStop& stop)
{
    SongsById byId;
    if (!ReadSongs(tracks, playCounts, library, byId, stop))
        return false;
    std::vector<std::string> names;
    if (playlists) {
        const std::string_view bytes = playlists->bytes;
        const size_t count =
            ListCount(bytes, playlists->record, kMinPlaylist, sizeof(LibraryPlaylist) + sizeof(std::string));
        library.playlists.reserve(count);
        names.reserve(count);
        if (!ReadList(bytes, playlists->record, "mhlp", "mhyp", kMinPlaylist, stop, [&](const Record& record) {
                return ReadPlaylist(bytes, record, byId, library, names, stop);
            }))
            return false;
    }
    return LinkPlaylists(library, std::move(names), stop);
}

void Empty(IPodLibrary& library)
{
    library.texts.clear();
    library.songs.clear();
    library.index = LibraryIndex();
    library.playlists.clear();
    library.playlistNames.reset();
}

std::string Parse(std::string_view database, std::string_view playCounts, const std::string& file,
                  IPodLibrary& library, const LibraryStop& stop)
{
    if (database.substr(0, 4) != "mhbd")
        return file + " は iPod のデータベースではありません";
    const std::string damaged = file + " が壊れています";
    const std::optional<Record> top = Open(database, 0, database.size(), "mhbd", 0x18, true);
    if (!top)
        return damaged;
    const uint32_t holders = Le32(database, 20);
    // The records after the first.
    const std::string_view body = database.substr(top->header, top->end - top->header);
    std::optional<Holder> tracks;
    std::optional<Holder> playlists;
    // iTunesCDB: everything after the first record is one zlib stream.
    UnpackedHolders unpacked;
    if (top->header > 0xA8 && database[0xA8] == 1) {
        if (std::string problem = Unpack(body, holders, unpacked, file, stop); !problem.empty() || stop.Requested())
            return problem;
        const auto Whole = [](const DatabaseBytes& bytes) {
            return Holder{bytes.View(), Record{0, Le32(bytes.View(), 4), bytes.Size()}};
        };
        if (unpacked.tracks)
            tracks = Whole(*unpacked.tracks);
        if (const std::optional<DatabaseBytes>& list = unpacked.playlists ? unpacked.playlists : unpacked.podcasts)
            playlists = Whole(*list);
    } else {
        Holders read;
        size_t at = 0;
        for (uint32_t count = holders; count > 0; --count) {
            const std::optional<Record> holder = Open(body, at, body.size(), "mhsd", 16, true);
            if (!holder || stop.Requested())
                return damaged;
            at = holder->end;
            read.Meet(Le32(body, holder->begin + 12), *holder);
        }
        if (read.tracks)
            tracks = Holder{body, *read.tracks};
        if (const std::optional<Record> list = read.PlaylistHolder())
            playlists = Holder{body, *list};
    }
    if (!tracks || !ReadLibrary(*tracks, playlists, playCounts, library, stop))
        return damaged;
    return {};
}

} // namespace

std::string ParseDatabase(std::string_view database, std::string_view playCounts, const std::string& file,
                          IPodLibrary& library, const LibraryStop& stop)
{
    Empty(library);
    std::string problem = Parse(database, playCounts, file, library, stop);
    if (!problem.empty() || stop.Requested()) {
        Empty(library);
        return stop.Requested() ? std::string() : problem;
    }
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
