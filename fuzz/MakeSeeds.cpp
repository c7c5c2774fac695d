// Writes the seed corpus for the fuzzer and the replay test into argv[1]:
// small files that each reach one branch of the tag walk or stream analysis,
// so fuzzing starts from valid structure instead of random bytes. With
// "library" after it, the seeds of the database fuzzer instead: databases of
// the shapes that cost most for their bytes.

#include "DatabaseBuilder.h"
#include "Mp3Builder.h"
#include "Mp4Builder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using mp3::Bytes;

namespace {

// One text frame per encoding: Latin-1, UTF-16 with mark, UTF-16BE, UTF-8.
// ids are the title, artist, album and genre IDs of the tag version.
template <typename FrameFn>
Bytes AllEncodings(FrameFn frame, const char* const (&ids)[4])
{
    return frame(ids[0], mp3::TextBody(0, "Caf\xe9"))
        + frame(ids[1], mp3::TextBody(1, mp3::Utf16(u"K\u00f6nig", false, true)))
        + frame(ids[2], mp3::TextBody(2, mp3::Utf16(u"\u65e5\u672c", true, false)))
        + frame(ids[3], mp3::TextBody(3, "Gr\xc3\xbcn"));
}

std::vector<std::pair<std::string, Bytes>> Seeds()
{
    const mp3::FrameShape mpeg1;
    const mp3::FrameShape mpeg2Mono{.version = 2, .bitrateIndex = 8, .sampleRateIndex = 1, .padding = 0, .mono = true};
    const mp3::FrameShape padded{.version = 1, .bitrateIndex = 11, .sampleRateIndex = 1, .padding = 1, .mono = false};

    const Bytes audio = mp3::Frames(2, mpeg1);

    const char* const ids22[4] = {"TT2", "TP1", "TAL", "TCO"};
    const char* const ids23[4] = {"TIT2", "TPE1", "TALB", "TCON"};
    const Bytes v22 = AllEncodings(mp3::Frame22, ids22);
    const Bytes v23 = AllEncodings([](auto id, auto body) { return mp3::Frame23(id, body); }, ids23);
    const Bytes v24 = AllEncodings([](auto id, auto body) { return mp3::Frame24(id, body); }, ids23);
    // Version 2.4 unsynchronises frame by frame: the sizes count the escaped bytes.
    const auto unsyncFrame24 = [](auto id, auto body) { return mp3::Frame24(id, mp3::Unsynchronise(body)); };
    // Starts with FF FE so that unsynchronisation has bytes to escape.
    const Bytes utf16Title = mp3::TextBody(1, mp3::Utf16(u"\u00ff\u00ffSync", false, true));

    const Bytes extended23 = mp3::BigEndian32(6) + Bytes("\0\0", 2) + mp3::BigEndian32(0);
    const Bytes extended24 = mp3::Syncsafe32(6) + Bytes("\x01\x00", 2);

    const Bytes body = mp3::TextBody(0, "Flagged");
    const Bytes frameFlags24 = mp3::Frame24("TIT2", Bytes(1, '\x07') + body, 0x40)
        + mp3::Frame24("TPE1", mp3::Syncsafe32(static_cast<uint32_t>(body.size())) + body, 0x01)
        + mp3::Frame24("TALB", mp3::Unsynchronise(utf16Title), 0x02)
        + mp3::Frame24("TCON", mp3::Syncsafe32(32) + Bytes("\x78\x9c\x03\x00", 4), 0x09);
    const Bytes frameFlags23 = mp3::Frame23("TIT2", Bytes(1, '\x07') + body, 0x20)
        + mp3::Frame23("TPE1", mp3::BigEndian32(32) + Bytes("\x78\x9c\x03\x00", 4), 0x80)
        + mp3::Frame23("TALB", mp3::TextBody(0, "Album"));

    return {
        {"frames_mpeg1", mp3::Frames(4, mpeg1)},
        {"frames_mpeg2_mono", mp3::Frames(4, mpeg2Mono)},
        {"junk_before_sync", Bytes("\xff\xe0\x00junk\xff", 8) + mp3::Frames(3, mpeg1)},
        {"id3v22_texts", mp3::Tag(2, v22, 16) + audio},
        {"id3v22_unsync", mp3::Tag(2, mp3::Unsynchronise(v22 + mp3::Frame22("TT2", utf16Title)), 0, 0x80) + audio},
        {"id3v22_compressed", mp3::Tag(2, v22, 0, 0x40) + audio},
        {"id3v23_song", mp3::Song("Title", "Artist", "Album", "Rock")},
        {"id3v23_encodings", mp3::Tag(3, v23, 32) + audio},
        {"id3v23_extended_header", mp3::Tag(3, extended23 + v23, 0, 0x40) + audio},
        {"id3v23_unsync", mp3::Tag(3, mp3::Unsynchronise(v23 + mp3::Frame23("TIT2", utf16Title)), 0, 0x80)
                              + audio},
        {"id3v23_frame_flags", mp3::Tag(3, frameFlags23) + audio},
        // A bad frame ID stops the walk; the title is then searched for.
        {"id3v23_broken_walk", mp3::Tag(3, Bytes("xx\0\0", 4) + mp3::Frame23("TIT2", body)) + audio},
        {"id3v24_encodings", mp3::Tag(4, v24, 8) + audio},
        {"id3v24_extended_header", mp3::Tag(4, extended24 + v24, 0, 0x40) + audio},
        {"id3v24_frame_flags", mp3::Tag(4, frameFlags24) + audio},
        {"id3v24_unsync", mp3::Tag(4, AllEncodings(unsyncFrame24, ids23) + unsyncFrame24("TIT2", utf16Title), 0, 0x80)
                              + audio},
        {"id3v1_trailer", mp3::Frames(3, padded) + mp3::Id3v1("Old Title   ", "Old Artist", "Old Album")},
        // Legacy texts in CP932 and Windows-1252, and one their bytes leave open.
        {"id3v23_legacy_texts",
         mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "\xD8")) + mp3::Frame23("TPE1", mp3::TextBody(0, "\x92\xC5\x96\xBC"))
                         + mp3::Frame23("TALB", mp3::TextBody(0, "\xB1\xB2 Don\x92t \x96 Bj\xF6rk")))
             + audio},
        {"id3v1_legacy_texts", mp3::Frames(3, padded) + mp3::Id3v1("X\x8E\xD0", "C\xE9u", "\x83\x5C\x83\x6A\x81\x5B")},
        {"xing", mp3::XingFrame(mpeg1, "Xing", 1000, 417959) + audio},
        {"info_no_bytes", mp3::XingFrame(mpeg1, "Info", 500, 0) + audio},
        {"xing_mpeg2_mono", mp3::XingFrame(mpeg2Mono, "Xing", 300, 0) + mp3::Frames(2, mpeg2Mono)},
        {"vbri", mp3::VbriFrame(mpeg1, 2000, 800000) + audio},
        {"tag_size_past_end", mp3::TagHeader(3, 100000) + mp3::Frame23("TIT2", body) + audio},
        // Tags at both ends, as re-tagging leaves them: a chain of ID3v2 tags
        // (one with a footer), then Lyrics3v2, APE and ID3v1 at the end.
        {"tag_chain_and_trailers", mp3::TagWithFooter(v24) + mp3::Tag(3, v23) + audio
                                       + mp3::Lyrics3v2("IND0000210LYR00005Words")
                                       + mp3::ApeTag({{"Title", "Ape"}}, true) + mp3::Id3v1("Old", "Old", "Old")},
        // A header that starts no chain of frames before the stream.
        {"false_sync_before_stream", mp3::Tag(3, v23) + Bytes("\xFF\xF3\xD4\x00", 4) + Bytes(40, '\x11') + mp3::Frames(3, mpeg1)},
        {"ape_after_id3v1", audio + mp3::Id3v1("Old", "Old", "Old") + mp3::ApeTag({{"Artist", "Ape"}}, false)},
        // The fallback search and the unsynchronised decoding work a piece at
        // a time: texts past the first piece.
        {"id3v23_fallback_pieces", mp3::Tag(3, Bytes("xx\0\0", 4) + mp3::Frame23("APIC", Bytes(20000, 'p')) + v23) + audio},
        {"id3v23_unsync_fallback",
         mp3::Tag(3, mp3::Unsynchronise(Bytes("xx\0\0", 4) + mp3::Frame23("APIC", Bytes(20000, '\xFF')) + v23), 0, 0x80) + audio},
    };
}

// MP4 files: each reaches one part of the atom walk.
std::vector<std::pair<std::string, Bytes>> Mp4Seeds()
{
    using mp4::Be16;
    using mp4::Be32;
    using mp4::Be64;
    using mp4::Item;
    using mp4::TextItem;
    mp4::SongFixture tagged;
    tagged.items = {TextItem("\xA9nam", "Caf\xC3\xA9"), Item("\xA9" "ART", 2, Be16(0x65E5) + Be16(0x672C)),
                    TextItem("\xA9" "alb", "Album"), Item("gnre", 0, Be16(14)), Item("pcst", 21, "\x01"),
                    Item("stik", 21, "\x02"), TextItem("\xA9gen", "Anime")};
    mp4::SongFixture faststart = tagged;
    faststart.moovFirst = true;
    faststart.wideTimes = true;
    mp4::SongFixture alac;
    alac.entry = "alac";
    alac.alacRate = 48000;
    // A rate past the entry's 16 bits, written out in the AAC configuration.
    mp4::SongFixture highRate;
    highRate.entryRate = 0;
    highRate.aacConfigRate = 192000;
    highRate.timescale = 192000;
    highRate.duration = 192000 * 2;
    const Bytes ftyp = mp4::Atom("ftyp", "M4A " + Be32(0));
    // A QuickTime 'meta' has no version and flags before its children.
    const Bytes quickTimeMeta = mp4::Atom("meta", mp4::FullAtom("hdlr", 0, "") + mp4::Atom("ilst", TextItem("\xA9nam", "QT")));
    return {
        {"mp4_aac_tagged", mp4::Song(tagged)},
        {"mp4_aac_faststart", mp4::Song(faststart)},
        {"mp4_alac", mp4::Song(alac)},
        {"mp4_aac_192k", mp4::Song(highRate)},
        {"mp4_wide_mdat", ftyp + Be32(1) + "mdat" + Be64(16 + 8) + Bytes(8, '\0') + mp4::Moov(tagged)},
        {"mp4_two_mdat", mp4::Song(tagged) + Be32(0) + "mdat" + Bytes(100, '\x42')},
        {"mp4_quicktime_meta", ftyp + mp4::Atom("moov", mp4::Atom("udta", quickTimeMeta))},
    };
}

// Inputs of the database fuzzer: the length of a Play Counts file (2 bytes,
// little-endian), the file, the database.
std::vector<std::pair<std::string, Bytes>> LibrarySeeds()
{
    using itdb::Run;
    const auto Input = [](const Bytes& counts, const Bytes& database) {
        return Bytes{static_cast<char>(counts.size() & 0xFF), static_cast<char>(counts.size() >> 8)} + counts +
            database;
    };
    constexpr uint32_t kSongs = 20;
    Run songs{.bytes = {}, .count = 1, .records = kSongs};
    std::vector<uint32_t> ids;
    for (uint32_t i = 1; i <= kSongs; ++i) {
        songs.bytes += itdb::Song(i, "iPod_Control/Music/F00/S" + std::to_string(i) + ".mp3", "t");
        ids.push_back(i);
    }
    const auto Playlists = [&](uint32_t count, uint32_t names, size_t nameBytes) {
        Run run{.bytes = {}, .count = 1, .records = count};
        for (uint32_t p = 0; p < count; ++p)
            run.bytes += itdb::Playlist(std::string(nameBytes, 'n') + std::to_string(p % names), ids);
        return run;
    };
    constexpr int kTight = 9;
    return {
        // Playlists sharing songs, and names shared by playlists.
        {"many_playlists", Input({}, itdb::Database({songs}, {Playlists(2000, 300, 2)}, true, kTight))},
        {"long_names", Input({}, itdb::Database({songs}, {Playlists(100, 100, 1000)}, true, kTight))},
        {"shared_names_plain", Input({}, itdb::Database({songs}, {Playlists(40, 3, 4)}, false))},
        // A flood of bare song records unpacking to some 16 MB.
        {"song_flood", Input({}, itdb::Database({songs, {itdb::BareSong(), 150000}}, {}, true, kTight))},
        // Play Counts claiming many entries, and fitting ones.
        {"counts_claiming_many",
         Input(itdb::PlayCounts(0xFFFFFFFF, 0x1C, Bytes(kSongs * 0x1C, '\1')), itdb::Database({songs}, {}, false))},
        {"counts_fitting",
         Input(itdb::PlayCounts(kSongs, 0x1C, Bytes(kSongs * 0x1C, '\2')), itdb::Database({songs}, {}, true, kTight))},
    };
}

} // namespace

int main(int argc, char** argv)
{
    const bool library = argc == 3 && std::string(argv[2]) == "library";
    if (argc != 2 && !library) {
        std::fprintf(stderr, "usage: %s DIRECTORY [library]\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::vector<std::pair<fs::path, Bytes>> seeds;
    for (auto& [name, bytes] : library ? LibrarySeeds() : Seeds())
        seeds.emplace_back(dir / (library ? name : name + ".mp3"), std::move(bytes));
    for (auto& [name, bytes] : library ? decltype(Mp4Seeds()){} : Mp4Seeds())
        seeds.emplace_back(dir / (name + ".m4a"), std::move(bytes));
    for (const auto& [path, bytes] : seeds) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
    return 0;
}
