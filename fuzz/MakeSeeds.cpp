// Writes the seed corpus for the fuzzer and the replay test into argv[1]:
// small files that each reach one branch of the tag walk or stream analysis,
// so fuzzing starts from valid structure instead of random bytes.

#include "Mp3Builder.h"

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

Bytes Texts22(uint8_t titleEncoding)
{
    return mp3::Frame22("TT2", mp3::TextBody(titleEncoding, "Title 22"))
        + mp3::Frame22("TP1", mp3::TextBody(1, mp3::Utf16(u"Art\u00e9ist", false, true)))
        + mp3::Frame22("TAL", mp3::TextBody(0, "Alb\xe9um"))
        + mp3::Frame22("TCO", mp3::TextBody(0, "(17)"));
}

// One text frame per encoding: Latin-1, UTF-16 with mark, UTF-16BE, UTF-8.
template <typename FrameFn>
Bytes AllEncodings(FrameFn frame)
{
    return frame("TIT2", mp3::TextBody(0, "Caf\xe9"), 0)
        + frame("TPE1", mp3::TextBody(1, mp3::Utf16(u"K\u00f6nig", false, true)), 0)
        + frame("TALB", mp3::TextBody(2, mp3::Utf16(u"\u65e5\u672c", true, false)), 0)
        + frame("TCON", mp3::TextBody(3, "Gr\xc3\xbcn"), 0);
}

std::vector<std::pair<std::string, Bytes>> Seeds()
{
    const mp3::FrameSpec mpeg1;
    const mp3::FrameSpec mpeg2Mono{.version = 2, .bitrateIndex = 8, .sampleRateIndex = 1, .padding = 0, .mono = true};
    const mp3::FrameSpec padded{.version = 1, .bitrateIndex = 11, .sampleRateIndex = 1, .padding = 1, .mono = false};

    const Bytes v23 = AllEncodings(mp3::Frame23);
    const Bytes v24 = AllEncodings(mp3::Frame24);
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
        {"id3v22_texts", mp3::Tag(2, Texts22(0), 16) + mp3::Frames(2, mpeg1)},
        {"id3v22_unsync", mp3::Tag(2, mp3::Unsynchronise(Texts22(1)), 0, 0x80) + mp3::Frames(2, mpeg1)},
        {"id3v22_compressed", mp3::Tag(2, Texts22(0), 0, 0x40) + mp3::Frames(2, mpeg1)},
        {"id3v23_song", mp3::Song("Title", "Artist", "Album", "Rock")},
        {"id3v23_encodings", mp3::Tag(3, v23, 32) + mp3::Frames(2, mpeg1)},
        {"id3v23_extended_header", mp3::Tag(3, extended23 + v23, 0, 0x40) + mp3::Frames(2, mpeg1)},
        {"id3v23_unsync", mp3::Tag(3, mp3::Unsynchronise(mp3::Frame23("TIT2", utf16Title) + v23), 0, 0x80)
                              + mp3::Frames(2, mpeg1)},
        {"id3v23_frame_flags", mp3::Tag(3, frameFlags23) + mp3::Frames(2, mpeg1)},
        // A bad frame ID stops the walk; the title is then searched for.
        {"id3v23_broken_walk", mp3::Tag(3, Bytes("xx\0\0", 4) + mp3::Frame23("TIT2", body)) + mp3::Frames(2, mpeg1)},
        {"id3v24_encodings", mp3::Tag(4, v24, 8) + mp3::Frames(2, mpeg1)},
        {"id3v24_extended_header", mp3::Tag(4, extended24 + v24, 0, 0x40) + mp3::Frames(2, mpeg1)},
        {"id3v24_frame_flags", mp3::Tag(4, frameFlags24) + mp3::Frames(2, mpeg1)},
        {"id3v24_unsync", mp3::Tag(4, mp3::Unsynchronise(mp3::Frame24("TIT2", utf16Title) + v24), 0, 0x80)
                              + mp3::Frames(2, mpeg1)},
        {"id3v1_trailer", mp3::Frames(3, padded) + mp3::Id3v1("Old Title   ", "Old Artist", "Old Album")},
        {"xing", mp3::XingFrame(mpeg1, "Xing", 1000, 417959) + mp3::Frames(2, mpeg1)},
        {"info_no_bytes", mp3::XingFrame(mpeg1, "Info", 500, 0) + mp3::Frames(2, mpeg1)},
        {"xing_mpeg2_mono", mp3::XingFrame(mpeg2Mono, "Xing", 300, 0) + mp3::Frames(2, mpeg2Mono)},
        {"vbri", mp3::VbriFrame(mpeg1, 2000, 800000) + mp3::Frames(2, mpeg1)},
        {"tag_size_past_end", mp3::TagHeader(3, 100000) + mp3::Frame23("TIT2", body) + mp3::Frames(2, mpeg1)},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    const auto seeds = Seeds();
    for (const auto& [name, bytes] : seeds) {
        const fs::path path = dir / (name + ".mp3");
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
