/*
 * Builds database bytes out of nested tagged records, which carry their header length at +4 and a
 * total length or a count at +8. Small helpers make a record and then patch its other fields at
 * fixed offsets. Database joins the top header, the songs' holder and the playlists' holder in
 * that order. The sizes of repeated runs are worked out by multiplication, so the heads can be
 * written before their members are produced.
 */
#include "DatabaseBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace itdb {

namespace {

// Keeps the low 32 bits, least significant byte first: 0x1234 becomes 34 12 00 00.
Bytes Le32(uint64_t value)
{
    Bytes out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return out;
}

// Overwrites four bytes in place. The field must lie wholly inside bytes, or the string would grow
// and shift what follows.
void Put32(Bytes& bytes, size_t at, uint64_t value)
{
    bytes.replace(at, 4, Le32(value));
}

// A record: tag, header of headerBytes (zeros past the lengths), then body;
// the total length at +8 unless it is a list head, which has its count there.
Bytes Record(const char* tag, size_t headerBytes, const Bytes& body, bool withTotal = true)
{
    Bytes out = tag + Le32(headerBytes) + Le32(withTotal ? headerBytes + body.size() : 0);
    // The tag and two lengths take twelve bytes, so headerBytes must be at least 12 or they would
    // be cut.
    out.resize(headerBytes, '\0');
    return out + body;
}

// A string record of UTF-8 text (encoding 2).
Bytes Text(uint32_t kind, const std::string& text)
{
    // Sixteen bytes stand between the 0x18-byte header and the text: encoding, text length in
    // bytes, then eight zeros. The text thus starts at 0x28.
    Bytes head(0x28 - 0x18, '\0');
    head.replace(0, 4, Le32(2));
    head.replace(4, 4, Le32(text.size()));
    Bytes out = Record("mhod", 0x18, head + text);
    Put32(out, 12, kind);
    return out;
}

// Feeds runs to write a piece at a time.
template <typename Write>
void EachPiece(const std::vector<Run>& runs, Write write)
{
    for (const Run& run : runs)
        for (uint64_t i = 0; i < run.count; ++i)
            write(run.bytes);
}

uint64_t Size(const std::vector<Run>& runs)
{
    uint64_t size = 0;
    for (const Run& run : runs)
        size += run.bytes.size() * run.count;
    return size;
}

uint64_t Records(const std::vector<Run>& runs)
{
    uint64_t records = 0;
    for (const Run& run : runs)
        records += uint64_t{run.records} * run.count;
    return records;
}

// A holder (mhsd) of type with its list head: the head and holder's own
// bytes, the members to follow.
Bytes HolderHead(uint32_t type, const char* listTag, const std::vector<Run>& members)
{
    constexpr size_t kHolder = 0x60;
    constexpr size_t kList = 0x5C;
    Bytes list = Record(listTag, kList, {}, false);
    // Counts records, not runs: a run of 2 records written 1000 times adds 2000.
    Put32(list, 8, Records(members));
    Bytes holder = Record("mhsd", kHolder, {});
    // The total already covers the members, which are not in the returned bytes, so the caller
    // must append exactly these runs next.
    Put32(holder, 8, kHolder + kList + Size(members));
    Put32(holder, 12, type);
    return holder + list;
}

} // namespace

Bytes Song(uint32_t id, const std::string& path, const std::string& title)
{
    Bytes texts;
    if (!title.empty())
        texts += Text(1, title);
    if (!path.empty()) {
        // "iPod_Control/Music/F00/A.mp3" is written as ":iPod_Control:Music:F00:A.mp3", with a
        // leading colon.
        std::string written = ":" + path;
        for (char& ch : written)
            ch = ch == '/' ? ':' : ch;
        texts += Text(2, written);
    }
    Bytes out = Record("mhit", 0x9C, texts);
    Put32(out, 0x10, id);
    return out;
}

Bytes BareSong()
{
    return Record("mhit", 0x6C, {});
}

Bytes Playlist(const std::string& name, const std::vector<uint32_t>& ids)
{
    Bytes body = Text(1, name);
    // Ids are written in the order given, repeats included, and are not checked against any song.
    for (const uint32_t id : ids) {
        Bytes entry = Record("mhip", 0x1C, {});
        Put32(entry, 24, id);
        body += entry;
    }
    return Record("mhyp", 0x6C, body);
}

Bytes Database(const std::vector<Run>& songs, const std::vector<Run>& playlists, bool compressed, int level)
{
    constexpr size_t kTop = 0xBC;
    const Bytes songsHead = HolderHead(1, "mhlt", songs);
    const Bytes playlistsHead = HolderHead(2, "mhlp", playlists);
    std::vector<Run> body{{songsHead}};
    body.insert(body.end(), songs.begin(), songs.end());
    body.push_back({playlistsHead});
    body.insert(body.end(), playlists.begin(), playlists.end());

    Bytes top = Record("mhbd", kTop, {});
    Put32(top, 20, 2);
    if (!compressed) {
        Put32(top, 8, kTop + Size(body));
        Bytes out = top;
        out.reserve(kTop + Size(body));
        EachPiece(body, [&](const Bytes& piece) { out += piece; });
        return out;
    }
    top[0xA8] = 1;
    Bytes packed;
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK)
        throw std::runtime_error("deflateInit");
    char buffer[1 << 16];
    const auto Deflate = [&](const Bytes& piece, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        // A full buffer may mean that zlib holds more output, so the loop goes on until a call
        // leaves room and the input is used up.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            packed.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || stream.avail_in != 0);
    };
    EachPiece(body, [&](const Bytes& piece) { Deflate(piece, Z_NO_FLUSH); });
    // Without this last call the end of the stream, still held inside zlib, would be lost.
    Deflate({}, Z_FINISH);
    deflateEnd(&stream);
    // The packed length is known only now. The top header itself stays unpacked, so it is added to
    // the total as it is.
    Put32(top, 8, kTop + packed.size());
    return top + packed;
}

// The body is appended as given, without comparing its length to entries times entryBytes.
Bytes PlayCounts(uint32_t entries, uint32_t entryBytes, const Bytes& body)
{
    constexpr size_t kHeader = 0x60;
    Bytes out = "mhdp" + Le32(kHeader) + Le32(entryBytes) + Le32(entries);
    out.resize(kHeader, '\0');
    return out + body;
}

} // namespace itdb
