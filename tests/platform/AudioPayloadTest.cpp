// The audio payload of a song file: the bytes without its tags, found from a
// few small reads, and its checksum taken from the file streamed once.
#include "Mp3Builder.h"
#include "Mp4Builder.h"
#include "TempDir.h"
#include "platform/AudioPayload.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::string;
using Ranges = std::vector<ByteRange>;

// Totals add up over every Find call given the same object, so a test that measures twice has to
// reset it in between. The bytes are those asked for, not those delivered.
struct Reads {
    int count = 0;
    uint64_t bytes = 0;
};

// Finds the payload of file held in memory; every read must lie inside it.
std::optional<Ranges> Find(std::string_view file, Reads* reads = nullptr)
{
    // The lambda stands in for a positioned file read: it copies up to count bytes from offset at
    // and returns how many it copied.
    return FindAudioPayload(file.size(), [&](uint64_t at, char* into, size_t count) -> long {
        // Comparing count with what is left after at, not at + count with the size, keeps a huge
        // offset from wrapping round and passing. It is an EXPECT because ASSERT cannot be used in
        // a lambda that returns a value.
        EXPECT_TRUE(at <= file.size() && count <= file.size() - at) << count << " bytes read at " << at;
        if (reads != nullptr) {
            ++reads->count;
            reads->bytes += count;
        }
        // A failed EXPECT does not stop the lambda, so the count and the source pointer are
        // clamped to keep the copy inside the buffer.
        const size_t n = at > file.size() ? 0 : std::min(count, file.size() - at);
        std::memcpy(into, file.data() + (at > file.size() ? file.size() : at), n);
        return static_cast<long>(n);
    });
}

uint64_t SumOf(std::string_view bytes)
{
    // The reference the other sums are held against: the bytes go in with a single Add, with no
    // ranges involved.
    Checksum sum;
    sum.Add(bytes.data(), bytes.size());
    return sum.Value();
}

// The payload's checksum through PayloadSum, the file fed in pieces of piece bytes.
uint64_t PayloadChecksum(std::string_view file, size_t piece = 1000)
{
    // If no payload is found the expectation fails here and the sum goes on over an empty list of
    // ranges, so the caller still gets a value.
    const std::optional<Ranges> ranges = Find(file);
    EXPECT_TRUE(ranges.has_value());
    PayloadSum sum(ranges.value_or(Ranges{}));
    // The last piece may be shorter: 2500 bytes in pieces of 1000 go in as 1000, 1000 and 500. A
    // piece of 0 would never end the loop.
    for (size_t at = 0; at < file.size(); at += piece)
        sum.Add(file.data() + at, std::min(piece, file.size() - at));
    return sum.Value();
}

// Audio whose bytes differ from place to place, so that a range off by some
// bytes takes other bytes.
Bytes Audio(int frames)
{
    Bytes audio = mp3::Frames(frames);
    // The fixed seed makes equal calls give equal bytes; tests that build a file from Audio(5) and
    // expect Audio(5) back depend on it.
    uint32_t state = 99;
    for (size_t i = 0; i < audio.size(); ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition. The top byte is used below because
        // the low bits of such a generator repeat after short periods.
        state = state * 1103515245 + 12345;
        // The first 4 bytes of each frame are its header and stay as built, so only the bodies are
        // scrambled.
        if (i % mp3::FrameLength() >= 4)
            audio[i] = static_cast<char>(state >> 24);
    }
    return audio;
}

const Bytes kV22 = mp3::Tag(2, mp3::Frame22("TT2", mp3::TextBody(0, "Old")), 16);
const Bytes kV23 = mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "Title")), 64);
const Bytes kV24 = mp3::Tag(4, mp3::Frame24("TPE1", mp3::TextBody(3, "Artist")));
const Bytes kV24Footer = mp3::TagWithFooter(mp3::Frame24("TIT2", mp3::TextBody(3, "Footed")));
const Bytes kV1 = mp3::Id3v1("Title", "Artist", "Album");
const Bytes kApe = mp3::ApeTag({{"Title", "Title"}, {"Artist", "Artist"}}, false);
const Bytes kApeHeaded = mp3::ApeTag({{"Title", "Title"}, {"Album", "Album"}}, true);
// Each field is a three-letter name, a five-digit length and its text: IND has 00002 for "10", LYR
// has 00012 for "[00:01]Hello". Change a text and its length must follow.
const Bytes kLyrics = mp3::Lyrics3v2("IND0000210LYR00012[00:01]Hello");

TEST(AudioPayload, Mp3PayloadLiesBetweenTheTagsAtEitherEnd)
{
    const Bytes audio = Audio(12);
    // Bytes a lying tag claims stay in the payload: such a tag is part of "audio" here.
    // Read as it stands, the size would fit in the file.
    Bytes badSyncsafe = mp3::TagHeader(3, 0);
    // The last size byte of an ID3v2 header may only use its low seven bits. 0x85 would read as
    // 133 taken whole or as 5 with the high bit dropped, and both fit in the file, so only a check
    // of the bit itself rejects the tag.
    badSyncsafe[9] = '\x85';
    // The last 128 bytes start "TAG" inside the ID3v2 tag.
    const Bytes v1InsideId3v2 = mp3::Tag(3, Bytes(200, 'x') + "TAG" + Bytes(75, 'y'));
    // In the last row the 10-byte header and 200 bytes of 'x' put "TAG" at offset 210. The tag is
    // 288 bytes long and 50 bytes of audio follow, so the last 128 of the 338 bytes also start at
    // 210, inside the ID3v2 tag.
    const struct {
        const char* name;
        // The three are joined in this order to make the file, and the expected range is where
        // audio lands. A tag that must be rejected therefore belongs in audio, not in head or
        // tail.
        Bytes head, audio, tail;
    } cases[] = {
        {"no tags", "", audio, ""},
        {"one ID3v2", kV23, audio, ""},
        {"two ID3v2 in a row", kV24 + kV23, audio, ""},
        {"three ID3v2 in a row", kV22 + kV23 + kV24, audio, ""},
        {"ID3v2.4 with its footer", kV24Footer + kV23, audio, ""},
        {"ID3v1 only", "", audio, kV1},
        {"ID3v2 and ID3v1", kV23, audio, kV1},
        {"APE without header", "", audio, kApe},
        {"APE without header before ID3v1", "", audio, kApe + kV1},
        {"APE with header before ID3v1", kV23, audio, kApeHeaded + kV1},
        {"Lyrics3v2 before ID3v1", "", audio, kLyrics + kV1},
        {"Lyrics3v2 then APE", kV23, audio, kLyrics + kApeHeaded + kV1},
        {"APE then Lyrics3v2", kV23, audio, kApe + kLyrics + kV1},
        {"APE after ID3v1", kV23, audio, kLyrics + kV1 + kApeHeaded},
        {"nothing but tags", kV23 + kV24, "", kApe + kV1},
        {"empty file", "", "", ""},
        {"shorter than a tag header", "", "ID3\x03", ""},
        {"ID3v2 size past the file", "", mp3::TagHeader(3, 100000) + audio, kV1},
        {"second ID3v2 size past the file", kV23, mp3::TagHeader(4, 100000) + audio, ""},
        {"ID3v2 size byte with its high bit", kV23, badSyncsafe + audio, ""},
        {"ID3v2 of an unknown version", "", mp3::TagHeader(5, 0) + audio, ""},
        {"footer flag outside version 2.4", mp3::Tag(3, "abc", 0, 0x10), Bytes(10, 'f') + audio, ""},
        {"APE size past the file", "", audio + mp3::ApeFooter(1000000, 1, 0), kV1},
        {"APE size reaching into the ID3v2 tag", kV23, audio + mp3::ApeFooter(audio.size() + 64, 1, 0), ""},
        {"APE header flag reaching past the start", "", audio + mp3::ApeFooter(audio.size() + 32, 0, 0x80000000u), ""},
        {"APE size below its footer", "", audio + mp3::ApeFooter(16, 0, 0), ""},
        {"Lyrics3v2 size past the file", "", audio + "999999LYRICS200", kV1},
        {"Lyrics3v2 size not digits", "", audio + "00001ALYRICS200", kV1},
        {"Lyrics3v2 without ID3v1", "", audio + kLyrics, ""},
        {"ID3v1 reaching into the ID3v2 tag", v1InsideId3v2, Bytes(50, 'a'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.head + c.audio + c.tail;
        Reads reads;
        const std::optional<Ranges> ranges = Find(file, &reads);
        ASSERT_TRUE(ranges.has_value());
        // Exactly one range is expected even when nothing is left: an empty file gives {0, 0}, and
        // a file of tags alone gives a range that starts and ends where head ends.
        EXPECT_EQ(*ranges, (Ranges{{c.head.size(), c.head.size() + c.audio.size()}}));
        // A few small pieces, never the file.
        EXPECT_LE(reads.count, 10);
        // Tag bodies have to be skipped by their stated sizes; reading through them or searching
        // the audio would soon pass this limit.
        EXPECT_LE(reads.bytes, 256u);
    }
}

// An MP4 file as its parts, those marked audio being mdat bodies.
struct Part {
    Bytes bytes;
    bool audio = false;
};

TEST(AudioPayload, Mp4PayloadIsTheBodiesOfItsMdatAtoms)
{
    using mp4::Be32;
    using mp4::Be64;
    const Bytes ftyp = mp4::Atom("ftyp", "M4A " + Be32(512) + "M4A isomiso2");
    const Bytes moov = mp4::Moov({});
    const Bytes media = Audio(3);
    const Bytes more = Bytes(700, 'm');
    // An atom's size counts its own 8 header bytes, so a 700-byte body is announced as 708. The
    // header is made apart from the body so that a row can mark the body alone as audio.
    const auto header = [](const Bytes& body) { return Be32(static_cast<uint32_t>(8 + body.size())) + "mdat"; };
    // A size of 1 means the real size follows in 8 more bytes, making the header 16 long, and a
    // size of 0 means the atom runs to the end of the file. A broken atom after an mdat leaves the
    // result standing, while one before it, or an mdat that claims one byte too many, gives no
    // payload at all.
    const struct {
        const char* name;
        std::vector<Part> parts;
        bool found;
    } cases[] = {
        {"mdat before moov", {{ftyp}, {header(media)}, {media, true}, {moov}}, true},
        {"moov before mdat", {{ftyp}, {moov}, {header(media)}, {media, true}}, true},
        {"two mdat", {{ftyp}, {header(media)}, {media, true}, {moov}, {header(more)}, {more, true}}, true},
        {"64-bit size", {{ftyp}, {Be32(1) + "mdat" + Be64(16 + media.size())}, {media, true}, {moov}}, true},
        {"size 0 runs to the end", {{ftyp}, {moov}, {Be32(0) + "mdat"}, {media, true}}, true},
        {"empty mdat", {{ftyp}, {header("")}, {"", true}, {moov}}, true},
        {"atom under 8 bytes after the mdat", {{ftyp}, {header(media)}, {media, true}, {Be32(4) + "free" + moov}},
         true},
        {"mdat running past the end", {{ftyp}, {moov}, {Be32(static_cast<uint32_t>(9 + media.size())) + "mdat" + media}},
         false},
        {"no mdat", {{ftyp}, {moov}}, false},
        {"ftyp alone", {{ftyp}}, false},
        {"atom under 8 bytes before the mdat", {{ftyp}, {Be32(7) + "free"}, {header(media)}, {media}}, false},
        {"64-bit size under 16 after the mdat",
         {{ftyp}, {header(media)}, {media, true}, {Be32(1) + "mdat" + Be64(15) + Bytes(20, 'x')}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file;
        Ranges expected;
        for (const Part& part : c.parts) {
            // The range starts at the file's length so far, so it has to be taken before the part
            // is appended. Two marked parts give two ranges in file order, and an empty one gives
            // a range with equal ends.
            if (part.audio)
                expected.push_back({file.size(), file.size() + part.bytes.size()});
            file += part.bytes;
        }
        Reads reads;
        const std::optional<Ranges> ranges = Find(file, &reads);
        if (c.found) {
            // An optional compared with a plain value is equal only if it holds one, so a missing
            // payload fails here too.
            EXPECT_EQ(ranges, expected);
        } else {
            EXPECT_FALSE(ranges.has_value());
        }
        EXPECT_LE(reads.count, 10);
    }
}

TEST(AudioPayload, CraftedFilesCostABoundedNumberOfReads)
{
    // There is good media on both sides of the 20000 empty atoms. Reporting only the first mdat
    // would give a wrong payload, so the finder has to give up instead.
    Bytes atoms = mp4::Atom("ftyp", "M4A ") + mp4::Atom("mdat", Audio(1));
    for (int i = 0; i < 20000; ++i)
        atoms += mp4::Atom("free", "");
    atoms += mp4::Atom("mdat", Audio(2));
    Reads reads;
    // Past the bound the walk cannot say whether more media follows.
    EXPECT_FALSE(Find(atoms, &reads).has_value());
    EXPECT_LE(reads.count, 5000);

    // Unlike the atoms above, a long row of empty ID3v2 tags must still give a result, within 40
    // reads. Which range comes back is not checked.
    Bytes tags;
    for (int i = 0; i < 20000; ++i)
        tags += mp3::TagHeader(3, 0);
    // Counts add up across calls, so without the reset the reads of the MP4 walk would count
    // against the limit below.
    reads = {};
    EXPECT_TRUE(Find(tags + Audio(2), &reads).has_value());
    EXPECT_LE(reads.count, 40);
}

TEST(AudioPayload, AFailedOrShortReadIsTold)
{
    const Bytes files[] = {
        kV24 + kV23 + Audio(4) + kLyrics + kApeHeaded + kV1,
        mp4::Song({}) + mp4::Atom("mdat", Audio(1)),
    };
    for (const Bytes& file : files) {
        // The address comparison is true only for the first element, which is the MP3.
        SCOPED_TRACE(&file == files ? "MP3" : "MP4");
        // The good run counts the reads, and the loop below then fails each of them in turn. This
        // relies on the finder making the same reads every time.
        Reads all;
        const std::optional<Ranges> whole = Find(file, &all);
        ASSERT_TRUE(whole.has_value());
        // Any one read failing leaves the payload untold.
        for (int failing = 0; failing < all.count; ++failing) {
            int read = 0;
            const auto ranges = FindAudioPayload(file.size(), [&](uint64_t at, char* into, size_t count) -> long {
                // The counter goes up on every call, so with failing at 2 the first two reads
                // succeed and the third returns -1.
                if (read++ == failing)
                    return -1;
                // No clamping is needed here, as Find has already checked in the good run that
                // these reads lie inside the file.
                std::memcpy(into, file.data() + at, count);
                return static_cast<long>(count);
            });
            EXPECT_FALSE(ranges.has_value()) << "read " << failing << " failing";
        }
        // A file shorter than its size said.
        EXPECT_FALSE(FindAudioPayload(file.size() + 200, [&](uint64_t at, char* into, size_t count) -> long {
                         // The finder is told of 200 bytes that do not exist, so a read that
                         // crosses the real end comes back short and one beyond it returns 0.
                         const size_t n = at >= file.size() ? 0 : std::min(count, file.size() - at);
                         std::memcpy(into, file.data() + std::min<uint64_t>(at, file.size()), n);
                         return static_cast<long>(n);
                     }).has_value());
        // Reads that give one byte at a time still give every byte.
        EXPECT_EQ(FindAudioPayload(file.size(), [&](uint64_t at, char* into, size_t count) -> long {
                      // A read of nothing must not write to the buffer, so this comes before the
                      // single byte is stored.
                      if (count == 0)
                          return 0;
                      *into = file[at];
                      // A short count is not an error in itself: the finder has to ask again for
                      // the rest, and must end with the same ranges as with full reads.
                      return 1;
                  }),
                  whole);
    }
}

TEST(AudioPayload, RetaggingKeepsThePayloadSumAndAChangedAudioByteDoesNot)
{
    const Bytes audio = Audio(10);
    // The 3000-byte picture frame moves the audio by far more than the other tags do.
    const Bytes longer = mp3::Tag(3, mp3::Frame23("TIT2", mp3::TextBody(0, "A much longer title"))
                                         + mp3::Frame23("APIC", Bytes(3000, 'p')), 1024);
    // The same audio in six layouts, from bare to tagged at both ends; all have to give one sum.
    const auto mp3s = [&](const Bytes& a) {
        return std::vector<Bytes>{a,
                                  kV23 + a,
                                  longer + a,
                                  kV23 + a + kV1,
                                  kV24Footer + kV23 + a + kApe + kV1,
                                  a + kLyrics + kApeHeaded + kV1};
    };
    const Bytes media = Audio(4);
    const auto mp4s = [&](const Bytes& m) {
        std::vector<Bytes> files;
        // Four files come out, each order of moov and mdat with a short and a long title. With
        // moov first, the longer title also moves the media.
        for (const bool moovFirst : {false, true}) {
            for (const char* title : {"Title", "A much longer title, and more"}) {
                mp4::SongFixture f;
                // "\xA9" and "ART" are separate literals because a hex escape takes in every hex
                // digit that follows, and the A would be read as part of it. The n of "nam" is no
                // hex digit, so that one can stay whole.
                f.items = {mp4::TextItem("\xA9nam", title), mp4::TextItem("\xA9" "ART", "Artist")};
                f.moovFirst = moovFirst;
                const Bytes ftyp = mp4::Atom("ftyp", "M4A " + mp4::Be32(512));
                files.push_back(moovFirst ? ftyp + mp4::Moov(f) + mp4::Atom("mdat", m)
                                          : ftyp + mp4::Atom("mdat", m) + mp4::Moov(f));
            }
        }
        return files;
    };
    const struct {
        const char* kind;
        // The two lambdas have different types, and std::function lets both sit in one table.
        std::function<std::vector<Bytes>(const Bytes&)> retagged;
        const Bytes& audio;
    } kinds[] = {{"MP3", mp3s, audio}, {"MP4", mp4s, media}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        // Taken from the bare audio without the finder, so a range that is wrong in the same way
        // for every layout still shows.
        const uint64_t expected = SumOf(kind.audio);
        for (const Bytes& file : kind.retagged(kind.audio))
            EXPECT_EQ(PayloadChecksum(file), expected);
        // The first, a middle and the last byte: the ends lie against the tags.
        for (const size_t at : {size_t{0}, kind.audio.size() / 2, kind.audio.size() - 1}) {
            Bytes changed = kind.audio;
            // Flipping a single bit is the smallest change there is. A range that starts one byte
            // late or ends one byte early would miss it at the ends.
            changed[at] ^= 0x01;
            for (const Bytes& file : kind.retagged(changed))
                EXPECT_NE(PayloadChecksum(file), expected) << "byte " << at;
        }
    }
}

TEST(AudioPayload, PiecesOfAnySizeGiveTheSumOfTheRangesAlone)
{
    const Bytes first = Audio(2);
    const Bytes second = Bytes(1500, 's');
    const Bytes mp4 = mp4::Atom("ftyp", "M4A ") + mp4::Atom("mdat", first) + mp4::Moov({}) + mp4::Atom("mdat", second);
    const Bytes mp3 = kV23 + Audio(5) + kApe + kV1;
    const struct {
        const char* name;
        Bytes file;
        // Written out by hand, not taken from the finder. For "all tag" it is empty, so the sum
        // must equal that of no bytes at all.
        Bytes payload;
    } cases[] = {
        {"two mdat", mp4, first + second},
        {"tagged MP3", mp3, Audio(5)},
        {"all tag", kV23 + kV1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Single bytes put every range border between two calls, while a piece larger than the
        // file puts all ranges, and the gap between them, into one call.
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{417}, size_t{4096}, c.file.size() + 1})
            EXPECT_EQ(PayloadChecksum(c.file, piece), SumOf(c.payload)) << "pieces of " << piece;
    }
}

TEST(AudioPayload, OneReadOfAFileGivesBothSums)
{
    TempDir dir;
    // Past one read piece, so the payload spans pieces.
    const Bytes audio = Audio(1500);
    const Bytes mp3 = kV24 + kV23 + audio + kApeHeaded + kV1;
    const Bytes noMdat = mp4::Atom("ftyp", "M4A ") + mp4::Moov({});
    const struct {
        const char* name;
        Bytes file;
        // What OfFile is told, which may differ from the real length of the file.
        uint64_t sizeSaid;
        std::optional<uint64_t> audio;
    } cases[] = {
        {"tagged MP3", mp3, mp3.size(), SumOf(audio)},
        {"MP4 without media", noMdat, noMdat.size(), std::nullopt},
        // The file grew after its size was taken: the ranges belong to other bytes.
        {"size said too small", mp3, mp3.size() - 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UniqueFd fd(::open(dir.Write("song", c.file).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fd.Get(), 0);
        uint64_t whole = 0;
        // Starts with a value so that the rows expecting none prove that OfFile clears it.
        std::optional<uint64_t> payload = 12345;
        // A payload that cannot be told is not an error: the call still returns 0 and reports it
        // through the empty optional.
        ASSERT_EQ(PayloadSum::OfFile(fd.Get(), c.sizeSaid, whole, payload), 0);
        // The whole sum covers every byte really in the file, even where the size said was one too
        // small.
        EXPECT_EQ(whole, SumOf(c.file));
        EXPECT_EQ(payload, c.audio);
    }
    uint64_t whole = 0;
    std::optional<uint64_t> payload;
    // The error number itself is the return value, not -1.
    EXPECT_EQ(PayloadSum::OfFile(-1, 100, whole, payload), EBADF);
}

// Files made and re-tagged by real tools; skipped where a tool is missing.
bool Have(const std::string& probe)
{
    return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

::testing::AssertionResult RunShell(const std::string& command)
{
    // Returning an AssertionResult lets ASSERT_TRUE print the command that failed.
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << command;
}

struct FileSums {
    uint64_t whole = 0;
    std::optional<uint64_t> audio;
};

FileSums SumsOf(const std::string& path)
{
    FileSums sums;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // fstat runs only on a descriptor that opened. These are EXPECTs because ASSERT cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0) << path;
    EXPECT_EQ(PayloadSum::OfFile(fd.Get(), static_cast<uint64_t>(st.st_size), sums.whole, sums.audio), 0) << path;
    return sums;
}

TEST(AudioPayload, FilesRetaggedByRealToolsKeepTheirPayload)
{
    const char* python = "/usr/bin/python3";
    // mutagen is probed with the same interpreter that runs the scripts below, since another
    // Python might not have it.
    if (!Have("command -v lame") || !Have("command -v id3v2") || !Have("command -v ffmpeg")
        || !Have(std::string(python) + " -c 'import mutagen'"))
        GTEST_SKIP() << "needs lame, id3v2, ffmpeg and python3-mutagen";
    TempDir dir;
    Bytes pcm;
    // One second of a 440 Hz tone, mono at 44100 samples a second, which makes 88200 bytes. The
    // peak of 8000 fits easily in 16 bits.
    for (int i = 0; i < 44100; ++i) {
        const auto sample = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0));
        // The low byte goes first, as both encoders are told to expect: -2 is stored as FE FF.
        pcm += {static_cast<char>(sample & 0xFF), static_cast<char>((sample >> 8) & 0xFF)};
    }
    const std::string raw = dir.Write("tone.raw", pcm);
    const std::string d = dir.Path() + "/";
    // The output name is appended by each case. The format is named outright because "song" has no
    // extension to tell it by.
    const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y -f s16le -ar 44100 -ac 1 -i " + raw
        + " -c:a aac -b:a 64k -f mp4 ";
    // The shell's single quotes surround the script, so the Python inside uses double quotes only.
    // The doubled backslash leaves \xa9 for Python to read.
    const std::string mutagenMp4 = std::string(python)
        + " -c 'import sys, mutagen.mp4 as m; f = m.MP4(sys.argv[1]); f[\"\\xa9nam\"] = [\"T\" * 5000]; f.save()' " + d
        + "copy";
    const struct {
        const char* name;
        // Has to leave its result in "song"; the retag commands work on "copy" alone.
        std::string make;
        std::vector<std::string> retag; // each applied to a fresh copy
    } cases[] = {
        {"MP3 by lame",
         "lame --silent -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -b 128 " + raw + " " + d + "song",
         {"id3v2 -a 'Some Artist' -t 'Some Title' " + d + "copy",
          "id3v2 -1 -a X " + d + "copy && id3v2 -2 -A 'Another Album' -t 'A title longer than the first' " + d + "copy",
          // APE goes in before the ID3v1 tag.
          "id3v2 -1 -a X " + d + "copy && " + python
              + " -c 'import sys, mutagen.apev2 as a; t = a.APEv2(); t[\"Title\"] = \"T\"; t.save(sys.argv[1])' " + d
              + "copy"}},
        {"MP4 by ffmpeg", ffmpeg + d + "song", {mutagenMp4}},
        // The moov grows in front of the mdat, which moves.
        {"MP4 by ffmpeg, moov first", ffmpeg + "-movflags +faststart " + d + "song", {mutagenMp4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RunShell(c.make));
        const FileSums original = SumsOf(d + "song");
        // Without this, two files with no payload found would compare equal below and the test
        // would pass on nothing.
        ASSERT_TRUE(original.audio.has_value());
        for (const std::string& retag : c.retag) {
            SCOPED_TRACE(retag);
            // Copying afresh keeps the edits of one command from piling onto the next, so each is
            // compared with the untouched original.
            ASSERT_TRUE(RunShell("cp " + d + "song " + d + "copy && " + retag));
            const FileSums retagged = SumsOf(d + "copy");
            // Shows that the tool really changed the file; otherwise the equal audio sums would
            // prove nothing.
            EXPECT_NE(retagged.whole, original.whole);
            EXPECT_EQ(retagged.audio, original.audio);
        }
    }
}

} // namespace
