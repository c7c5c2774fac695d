// MP4 songs: the facts read from the atoms, podcasts, and files whose atom
// sizes lie or that are no MP4 at all.
#include "AllocationProbe.h"
#include "AnalyseFile.h"
#include "Mp4Builder.h"
#include "ReadProbe.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using mp4::Be16;
using mp4::Be32;
using mp4::Be64;
using mp4::Bytes;
using mp4::Item;
using mp4::TextItem;

// The values a case expects from one song. The flags say which of them the reader knows: an empty
// title with SIF_TITLE set is a title known to be empty, the same title with the bit clear was not
// found, so the two must be told apart by the flags and not by the text.
struct Facts {
    std::string title, artist, album, genre;
    uint32_t flags;
    uint32_t duration;
    uint16_t bitrate;
    uint32_t sampleRate;
    SongFormat format;
};

// Compares with EXPECT, not ASSERT, so a case that goes wrong reports every field that differs and
// the table loops go on to their next case. The name is the only thing that tells the cases apart
// in the output.
void ExpectFacts(const CSongInfo& song, const Facts& f, const std::string& name)
{
    EXPECT_EQ(song.GetTitle(), f.title) << name;
    EXPECT_EQ(song.GetArtist(), f.artist) << name;
    EXPECT_EQ(song.GetAlbum(), f.album) << name;
    EXPECT_EQ(song.GetGenre(), f.genre) << name;
    EXPECT_EQ(song.GetFlags(), f.flags) << name;
    EXPECT_EQ(song.GetDuration(), f.duration) << name;
    EXPECT_EQ(song.GetBitrate(), f.bitrate) << name;
    EXPECT_EQ(song.GetSampleRate(), f.sampleRate) << name;
    EXPECT_EQ(song.GetFormat(), f.format) << name;
}

// The bits a plain fixture sets without tag items: its stream facts come from the atoms that
// describe the track, so every case that adds only texts expects these too.
constexpr uint32_t kStream = SIF_DURATION | SIF_BITRATE | SIF_SAMPLERATE;
constexpr uint32_t kAll = SIF_TITLE | SIF_ARTIST | SIF_ALBUM | SIF_GENRE | kStream;

// The items go into the fixture's tag list in the given order, and the other members keep their
// defaults. The cases below rely on those defaults: 3 whole seconds, 128 kbit/s, 44100 Hz, AAC.
mp4::SongFixture Fixture(std::vector<Bytes> items = {})
{
    mp4::SongFixture fixture;
    fixture.items = std::move(items);
    return fixture;
}

// The change runs after the items are in place, so it may override any member. It works on the
// local fixture by reference; a lambda that took its argument by value would alter a copy and the
// case would test the defaults.
template <typename Change>
mp4::SongFixture Fixture(std::vector<Bytes> items, Change change)
{
    mp4::SongFixture fixture = Fixture(std::move(items));
    change(fixture);
    return fixture;
}

// Writes code units, not characters, and no byte order mark. A character beyond 16 bits comes out
// as its surrogate pair: U+1F3B5 becomes D8 3C DF B5, which the reader has to join again into one
// UTF-8 character.
Bytes Utf16Be(std::u16string_view text)
{
    Bytes out;
    for (const char16_t c : text)
        out += Be16(c);
    return out;
}

TEST(Mp4Reader, FactsOfTheSong)
{
    // The literals are split after \xA9 where the next letter is a hex digit: in "\xA9" "ART" the
    // A would otherwise be taken into the escape. \xA9nam and \xA9gen need no split, as n and g
    // end it.
    const std::vector<Bytes> texts = {TextItem("\xA9nam", "夜に駆ける"), TextItem("\xA9" "ART", "YOASOBI"),
                                      TextItem("\xA9" "alb", "THE BOOK"), TextItem("\xA9gen", "J-Pop")};
    // What the four texts give together with the default stream. Moving the moov or widening the
    // times must not change any of it, so those cases share this value.
    const Facts tagged{"夜に駆ける", "YOASOBI", "THE BOOK", "J-Pop", kAll, 3, 128, 44100, SongFormat::Aac};
    const Facts bare{"", "", "", "", kStream, 3, 128, 44100, SongFormat::Aac};
    // A gnre number is one above the index in the genre list: 14 gives Pop, index 13, while 0 and
    // 500 name nothing and leave the flag clear. Bit rates without an esds rate are the media's
    // bits over its length: 56000 bytes giving 128 kbit/s and 350000 giving 800 both fit 3.5 s,
    // shown as 3. With no media bytes and no stated rate the bit rate is unknown, so its flag is
    // clear as well as its value 0.
    const struct {
        const char* name;
        Bytes file;
        Facts facts;
    } cases[] = {
        {"AAC, moov after the media", mp4::Song(Fixture(texts)), tagged},
        {"AAC, moov first", mp4::Song(Fixture(texts, [](auto& s) { s.moovFirst = true; })), tagged},
        {"64-bit times", mp4::Song(Fixture(texts, [](auto& s) { s.wideTimes = true; })), tagged},
        {"UTF-16 texts", mp4::Song(Fixture({Item("\xA9nam", 2, Utf16Be(u"ソニー")), Item("\xA9" "ART", 2, Utf16Be(u"A\U0001F3B5"))})),
         {"ソニー", "A\U0001F3B5", "", "", SIF_TITLE | SIF_ARTIST | kStream, 3, 128, 44100, SongFormat::Aac}},
        {"other data types are not text", mp4::Song(Fixture({Item("\xA9nam", 21, "\x01"), Item("\xA9" "ART", 13, "jpeg")})), bare},
        {"an empty text is known", mp4::Song(Fixture({TextItem("\xA9nam", "")})),
         {"", "", "", "", SIF_TITLE | kStream, 3, 128, 44100, SongFormat::Aac}},
        {"ill-formed UTF-8", mp4::Song(Fixture({TextItem("\xA9nam", "A\xFF")})),
         {"A\xEF\xBF\xBD", "", "", "", SIF_TITLE | kStream, 3, 128, 44100, SongFormat::Aac}},
        {"numeric genre", mp4::Song(Fixture({Item("gnre", 0, Be16(14))})),
         {"", "", "", "Pop", SIF_GENRE | kStream, 3, 128, 44100, SongFormat::Aac}},
        {"numeric genre outside the list", mp4::Song(Fixture({Item("gnre", 0, Be16(0)), Item("gnre", 0, Be16(500))})), bare},
        {"a text genre wins over a number", mp4::Song(Fixture({TextItem("\xA9gen", "Anison"), Item("gnre", 0, Be16(14))})),
         {"", "", "", "Anison", SIF_GENRE | kStream, 3, 128, 44100, SongFormat::Aac}},
        {"bit rate from the media without esds rate",
         mp4::Song(Fixture({}, [](auto& s) { s.averageBitrate = 0; s.mediaBytes = 56000; })), bare},
        {"sample rate from the track when the entry has none",
         mp4::Song(Fixture({}, [](auto& s) { s.entryRate = 0; s.timescale = 22050; s.duration = 22050 * 5; })),
         {"", "", "", "", kStream, 5, 128, 22050, SongFormat::Aac}},
        {"Apple Lossless", mp4::Song(Fixture({}, [](auto& s) { s.entry = "alac"; s.alacRate = 48000; s.mediaBytes = 350000; })),
         {"", "", "", "", kStream, 3, 800, 48000, SongFormat::Alac}},
        // Rates past the entry's 16 bits: from the codec's configuration, or
        // the media header where the configuration agrees; else unknown.
        {"Apple Lossless at 96 kHz",
         mp4::Song(Fixture({}, [](auto& s) { s.entry = "alac"; s.alacRate = 96000; s.timescale = 96000; s.duration = 96000 * 2; s.mediaBytes = 0; })),
         {"", "", "", "", SIF_DURATION | SIF_SAMPLERATE, 2, 0, 96000, SongFormat::Alac}},
        {"Apple Lossless at 192 kHz, the entry saying 0",
         mp4::Song(Fixture({}, [](auto& s) { s.entry = "alac"; s.entryRate = 0; s.alacRate = 192000; s.timescale = 192000; s.duration = 192000 * 2; s.mediaBytes = 0; })),
         {"", "", "", "", SIF_DURATION | SIF_SAMPLERATE, 2, 0, 192000, SongFormat::Alac}},
        {"AAC at 96 kHz, the entry saying 48000",
         mp4::Song(Fixture({}, [](auto& s) { s.entryRate = 48000; s.aacConfigRate = 96000; s.timescale = 96000; s.duration = 96000 * 3; })),
         {"", "", "", "", kStream, 3, 128, 96000, SongFormat::Aac}},
        {"AAC at 192 kHz, its rate written out in the configuration",
         mp4::Song(Fixture({}, [](auto& s) { s.entryRate = 0; s.aacConfigRate = 192000; s.timescale = 192000; s.duration = 192000 * 3; })),
         {"", "", "", "", kStream, 3, 128, 192000, SongFormat::Aac}},
        {"AAC with SBR: the configuration holds half the rate",
         mp4::Song(Fixture({}, [](auto& s) { s.entryRate = 0; s.aacConfigRate = 48000; s.timescale = 96000; s.duration = 96000 * 3; })),
         {"", "", "", "", kStream, 3, 128, 96000, SongFormat::Aac}},
        {"a media header the configuration contradicts",
         mp4::Song(Fixture({}, [](auto& s) { s.entryRate = 48000; s.timescale = 96000; s.duration = 96000 * 3; })),
         {"", "", "", "", SIF_DURATION | SIF_BITRATE, 3, 128, 0, SongFormat::Aac}},
        {"protected AAC", mp4::Song(Fixture({}, [](auto& s) { s.entry = "drms"; })), bare},
        {"an unknown sample entry", mp4::Song(Fixture({}, [](auto& s) { s.entry = "mp4v"; s.averageBitrate = 0; s.mediaBytes = 0; })),
         {"", "", "", "", SIF_DURATION | SIF_SAMPLERATE, 3, 0, 44100, SongFormat::Unknown}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.file, "song.m4a");
        ExpectFacts(*a.song, c.facts, c.name);
        // The result follows the format alone. The unknown sample entry still yields a duration
        // and a sample rate, yet Analyse returns 0 for it.
        EXPECT_EQ(a.result, c.facts.format == SongFormat::Unknown ? 0 : 1) << c.name;
    }
}

// The sort items carry readings and have getters of their own. The artist's reading is given in
// UTF-16 and the others in UTF-8, so they must pass through the same decoding by data type as the
// plain texts.
TEST(Mp4Reader, AlbumArtistCompilationAndReadings)
{
    TempDir dir;
    Analysed a = AnalyseBytes(dir,
                              mp4::Song(Fixture({TextItem("aART", "Various Artists"), Item("cpil", 21, "\x01"),
                                                 TextItem("sonm", "なつのかじつ"), Item("soar", 2, Utf16Be(u"うただひかる")),
                                                 TextItem("soal", "ふぁーすとらぶ"), TextItem("soaa", "ゔぁりあす")})),
                              "song.m4a");
    EXPECT_EQ(a.song->GetAlbumArtist(), "Various Artists");
    EXPECT_TRUE(a.song->IsCompilation());
    EXPECT_EQ(a.song->GetTitleSort(), "なつのかじつ");
    EXPECT_EQ(a.song->GetArtistSort(), "うただひかる");
    EXPECT_EQ(a.song->GetAlbumSort(), "ふぁーすとらぶ");
    EXPECT_EQ(a.song->GetAlbumArtistSort(), "ゔぁりあす");
    // A reading is no text of the song's own, and a mark of 0 is none.
    EXPECT_EQ(a.song->GetFlags() & (SIF_TITLE | SIF_ARTIST | SIF_ALBUM), 0u);
    // The aART item here has data type 21, which is not one of the text types, so its byte must
    // not turn up as an album artist.
    Analysed none = AnalyseBytes(dir, mp4::Song(Fixture({Item("cpil", 21, "\x00"), Item("aART", 21, "\x01")})), "b.m4a");
    EXPECT_FALSE(none.song->IsCompilation());
    EXPECT_EQ(none.song->GetAlbumArtist(), "");
}

TEST(Mp4Reader, TrackDiscAndYear)
{
    TempDir dir;
    // The number stands in the second 16-bit field, after a leading zero field, and the total
    // follows it: 0, 3, 12, 0 is track 3 of 12. The disc item is one field shorter and must be
    // read all the same. Of the date only the year at its front is kept.
    Analysed a = AnalyseBytes(dir,
                              mp4::Song(Fixture({Item("trkn", 0, Be16(0) + Be16(3) + Be16(12) + Be16(0)),
                                              Item("disk", 0, Be16(0) + Be16(2) + Be16(2)), TextItem("\xA9" "day", "2019-11-20T08:00:00Z")})),
                              "song.m4a");
    EXPECT_EQ(a.song->GetTrack(), 3u);
    EXPECT_EQ(a.song->GetDisc(), 2u);
    EXPECT_EQ(a.song->GetYear(), 2019u);
    // A trkn value of two bytes ends before the track number, and "soon" does not start with a
    // year. Both leave 0, which stands for not known.
    Analysed none = AnalyseBytes(dir, mp4::Song(Fixture({Item("trkn", 0, Be16(0)), TextItem("\xA9" "day", "soon")})), "none.m4a");
    EXPECT_EQ(none.song->GetTrack(), 0u);
    EXPECT_EQ(none.song->GetYear(), 0u);
}

TEST(Mp4Reader, LongTextsAreCutOnACharacterBoundary)
{
    // Each 夜 takes three bytes in UTF-8, so the loop stops at 100002 bytes, the first multiple of
    // three that reaches 100000.
    std::string title;
    while (title.size() < 100000)
        title += "夜";
    TempDir dir;
    allocation_probe::Reset();
    Analysed a = AnalyseBytes(dir, mp4::Song(Fixture({TextItem("\xA9nam", title), TextItem("\xA9" "alb", "Album")})), "long.m4a");
    // Dividing by 3 and multiplying again rounds the limit down to whole characters: a limit of
    // 1000 bytes would give 999. A cut at the limit itself could leave one or two bytes of a
    // broken character at the end.
    EXPECT_EQ(a.song->GetTitle().size(), kMaxTagTextBytes / 3 * 3);
    EXPECT_TRUE(title.starts_with(a.song->GetTitle()));
    // The album follows the long title in the tag list. Reading it shows that the walk goes on
    // from the title's stated end, not from the place where the text was cut.
    EXPECT_EQ(a.song->GetAlbum(), "Album");
}

// Podcasts are left out as for MP3; audiobooks are songs.
TEST(Mp4Reader, PodcastsAreLeftOutAudiobooksStay)
{
    TempDir dir;
    // Any one mark is enough to leave a file out: a pcst that is not 0, a stik of 21 (0x15), or
    // the genre Podcast as text or as number. The text is compared with its case, so "podcast"
    // stays listed. The last entries show that .m4b, .m4p and an upper-case .M4A are taken as
    // songs too.
    const struct {
        const char* name;
        std::vector<Bytes> items;
        bool listed;
    } cases[] = {
        {"pcst.m4a", {Item("pcst", 21, "\x01")}, false},
        {"stik21.m4a", {Item("stik", 21, "\x15")}, false},
        {"genre.m4a", {TextItem("\xA9gen", "Podcast")}, false},
        {"numeric.m4a", {Item("gnre", 0, Be16(187))}, false}, // 186 Podcast
        {"pcst0.m4a", {Item("pcst", 21, std::string(1, '\0'))}, true},
        {"lower.m4a", {TextItem("\xA9gen", "podcast")}, true},
        {"book.m4b", {Item("stik", 21, "\x02")}, true},
        {"music.M4A", {}, true},
        {"store.m4p", {}, true},
    };
    for (const auto& c : cases)
        dir.Write(std::string("music/") + c.name, mp4::Song(Fixture(c.items)));
    CSongList list;
    list.Search(dir.Path() + "/music", nullptr);
    std::set<std::string> listed;
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
        listed.insert(song->GetFileName());
    // Checks both directions for each name, so a podcast that slips into the list fails just as a
    // song missing from it does.
    for (const auto& c : cases)
        EXPECT_EQ(listed.contains(c.name), c.listed) << c.name;
}

// A damaged, cut or foreign file named like an MP4 song is listed with what
// could be read; an AppleDouble companion is left out.
TEST(Mp4Reader, BrokenFilesAreListedWithWhatCouldBeRead)
{
    // Only the first half of this song is written, so the walk begins on proper atoms and then
    // runs into the end of the file. The test expects no fact at all from it, not some of them.
    const Bytes whole = mp4::TaggedSong("Title", "Artist", "Album", "Rock");
    TempDir dir;
    dir.Write("music/cut.m4a", whole.substr(0, whole.size() / 2));
    dir.Write("music/noise.m4a", Bytes(5000, '\x5A'));
    dir.Write("music/empty.m4a", "");
    dir.Write("music/mp3inside.m4a", "ID3\x03" + Bytes(100, '\0'));
    // The length 8 has to be given: the bytes begin with a zero, and a string built from the bare
    // literal would end there and be empty. They are the AppleDouble signature and version, and
    // the name has the "._" prefix such companions carry.
    dir.Write("music/._song.m4a", Bytes("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + Bytes(200, '\0'));
    CSongList list;
    list.Search(dir.Path() + "/music", nullptr);
    std::set<std::string> listed;
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext()) {
        listed.insert(song->GetFileName());
        EXPECT_EQ(song->GetFlags(), 0u) << song->GetFileName();
        EXPECT_EQ(song->GetFormat(), SongFormat::Unknown) << song->GetFileName();
    }
    // Compares the whole set, so the companion file turning up fails the test as much as a damaged
    // song dropping out of the list.
    EXPECT_EQ(listed, (std::set<std::string>{"cut.m4a", "noise.m4a", "empty.m4a", "mp3inside.m4a"}));
}

TEST(Mp4Reader, LyingSizesAreBoundedNeverTrusted)
{
    const mp4::SongFixture tagged = Fixture({TextItem("\xA9nam", "Title")});
    // Eight bytes of header and eight of body make this atom 16 bytes long. All the cases start
    // with it, so the lying atom comes after one that is sound.
    const Bytes ftyp = mp4::Atom("ftyp", "M4A " + Be32(0));
    const Bytes moov = mp4::Moov(tagged);
    const Bytes mdat = mp4::Atom("mdat", Bytes(1000, '\x21'));
    const Facts found{"Title", "", "", "", SIF_TITLE | kStream, 3, 128, 44100, SongFormat::Aac};
    const Facts nothing{"", "", "", "", 0, 0, 0, 0, SongFormat::Unknown};
    // A 'trak' whose 'mdia' claims 4 GB: cut to the trak, the rest is read.
    Bytes bigChild = moov;
    // An atom's size is the four bytes before its name, so the replacement starts at mdia - 4. The
    // claim of 0xFFFFFFF0 runs far past the enclosing trak, whose own size is left as it was.
    const size_t mdia = bigChild.find("mdia");
    bigChild.replace(mdia - 4, 4, Be32(0xFFFFFFF0));
    // A complete moov with a title, buried under moov, udta, udta and moov. A reader that entered
    // containers wherever they occur, or searched for names in the bytes, would find the title;
    // the expected result is nothing.
    Bytes nested = mp4::Atom("moov", mp4::Atom("udta", mp4::Atom("udta", mp4::Atom("moov", moov))));
    // A size counts its own header, so 4 is too small for a plain atom (8 bytes) and 8 too small
    // for one with a 64-bit size (16 bytes); stepping by them would land inside the header. The
    // all-ones 64-bit size would wrap if added to the offset unchecked. Size 0 means up to the end
    // of the file: in an mdat it swallows the moov behind it, but in a moov that comes last it is
    // right, so that case still finds the facts.
    const struct {
        const char* name;
        Bytes file;
        Facts facts;
    } cases[] = {
        {"mdat past the end hides the moov", ftyp + Be32(0x7FFFFFFF) + "mdat" + Bytes(100, '\0') + moov, nothing},
        {"size smaller than the header ends the walk", ftyp + Be32(4) + "free" + moov, nothing},
        {"size 0 runs to the end", ftyp + Be32(0) + "mdat" + Bytes(100, '\0') + moov, nothing},
        {"size 1: 64-bit size", ftyp + Be32(1) + "mdat" + Be64(16 + 1000) + Bytes(1000, '\x21') + moov, found},
        {"64-bit size past the end", ftyp + Be32(1) + "mdat" + Be64(~uint64_t{0}) + moov, nothing},
        {"64-bit size smaller than its header", ftyp + Be32(1) + "free" + Be64(8) + moov, nothing},
        {"64-bit size cut off", ftyp + Be32(1) + "mdat", nothing},
        {"child past its parent", ftyp + mdat + bigChild, found},
        {"containers in the wrong places are not entered", ftyp + mdat + nested, nothing},
        {"moov size 0 at the end", ftyp + mdat + Be32(0) + moov.substr(4), found},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a;
        const Cost cost = AnalyseCost(dir.Write("lie.m4a", c.file), a);
        ExpectFacts(*a.song, c.facts, c.name);
        // Bounds the largest single allocation, so a claimed size of 2 or 4 GB cannot become the
        // size of a buffer even where the facts come out as expected.
        EXPECT_LE(cost.largestAllocation, 128u * 1024) << c.name;
        EXPECT_LE(cost.bytesRead, 64u * 1024) << c.name;
    }
}

// The media is passed over, never read, however large; a file of countless
// tiny atoms costs a bounded number of reads.
TEST(Mp4Reader, TheMediaIsNeverRead)
{
    TempDir dir;
    constexpr uint64_t kMedia = 200ull * 1024 * 1024;
    const mp4::SongFixture fixture = Fixture({TextItem("\xA9nam", "Big")});
    // Writes just the ftyp and the mdat's 16-byte header, 32 bytes in all. The header promises 200
    // MiB of media that are not there yet.
    const std::string path = dir.Write("big.m4a", mp4::Atom("ftyp", "M4A " + Be32(0)) + Be32(1) + "mdat" + Be64(16 + kMedia));
    {
        const Bytes moov = mp4::Moov(fixture);
        // Opened with r+ because w would empty the file and lose the two headers written above.
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // The mdat starts at 16 and is 16 + kMedia long, so the moov belongs at 32 + kMedia.
        // Seeking there and writing leaves a gap that reads as zeros, so no 200 MiB have to be
        // written. The file is closed before the analysis, which puts the buffered moov on disk.
        ASSERT_EQ(::fseeko(f, static_cast<off_t>(16 + 16 + kMedia), SEEK_SET), 0);
        std::fwrite(moov.data(), 1, moov.size(), f);
        std::fclose(f);
    }
    Analysed big;
    const Cost bigCost = AnalyseCost(path, big);
    EXPECT_EQ(big.song->GetTitle(), "Big");
    EXPECT_EQ(big.song->GetBitrate(), 128);
    EXPECT_LE(bigCost.bytesRead, 64u * 1024);

    Bytes tiny = mp4::Atom("ftyp", "M4A " + Be32(0));
    // Each empty atom is just its 8-byte header, so these make 800000 bytes. Walking all of them
    // would read far more than the 256 KiB allowed below; the walk has to give up before the moov.
    for (int i = 0; i < 100000; ++i)
        tiny += mp4::Atom("free", "");
    Analysed many;
    const Cost manyCost = AnalyseCost(dir.Write("many.m4a", tiny + mp4::Moov(fixture)), many);
    EXPECT_EQ(many.song->GetFormat(), SongFormat::Unknown); // the moov lies past the bound
    EXPECT_LE(manyCost.bytesRead, 256u * 1024);
}

} // namespace
