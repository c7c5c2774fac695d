// Tag reading: the ID3v2 frame walk with its fallback, and the ID3v1 trailer.
#include "AllocationProbe.h"
#include "AnalyseFile.h"
#include "Mp3Builder.h"
#include "ReadProbe.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using mp3::Bytes;
using mp3::Frame22;
using mp3::Frame23;
using mp3::Frame24;
using mp3::TextBody;

// Expected outcome of one case. The flags are kept apart from the texts because an empty text does
// not mean an absent one: a title frame holding only its encoding byte gives "" with SIF_TITLE
// set, a missing frame gives "" with the bit clear.
struct Texts {
    std::string title, artist, album, genre;
    uint32_t flags;
};

// Uses EXPECT rather than ASSERT, so one bad field does not hide the others and the loop goes on
// to the next case. The name in each message tells which row of a table failed.
void ExpectTexts(const CSongInfo& song, const Texts& t, const std::string& name)
{
    EXPECT_EQ(song.GetTitle(), t.title) << name;
    EXPECT_EQ(song.GetArtist(), t.artist) << name;
    EXPECT_EQ(song.GetAlbum(), t.album) << name;
    EXPECT_EQ(song.GetGenre(), t.genre) << name;
    // Other bits of the flags are masked off, so a case makes no claim about them. A bit that is
    // set without being expected fails just as a missing one does.
    EXPECT_EQ(song.GetFlags() & (SIF_TITLE | SIF_ARTIST | SIF_ALBUM | SIF_GENRE), t.flags) << name;
}

// The count is of copies, not bytes: "é" is two bytes in UTF-8, so 50000 copies make 100000 bytes.
std::string Repeat(std::string_view text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// Counts copies too: a surrogate pair is two units, so 20000 copies give 40000 units, or 80000
// bytes once stored as UTF-16.
std::u16string Repeat16(std::u16string_view text, size_t count)
{
    std::u16string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// Serves both as the expected flags of a fully tagged song and as the mask that shows other frames
// set none of these bits.
constexpr uint32_t kAllTexts = SIF_TITLE | SIF_ARTIST | SIF_ALBUM | SIF_GENRE;

Bytes FourFrames23(uint8_t flags = 0)
{
    return Frame23("TIT2", TextBody(0, "Title"), flags) + Frame23("TPE1", TextBody(0, "Artist"), flags)
        + Frame23("TALB", TextBody(0, "Album"), flags) + Frame23("TCON", TextBody(0, "Rock"), flags);
}

// These bodies are far below 128 bytes, so their sizes look the same in plain and 7-bit form. Only
// a longer frame can show that the 2.4 sizes are decoded properly, which is why FrameWalk has a
// case with one.
Bytes FourFrames24(uint8_t flags = 0)
{
    return Frame24("TIT2", TextBody(0, "Title"), flags) + Frame24("TPE1", TextBody(0, "Artist"), flags)
        + Frame24("TALB", TextBody(0, "Album"), flags) + Frame24("TCON", TextBody(0, "Rock"), flags);
}

// Two audio frames follow each tag, and Analyse must return 1 even where the walk stops early: a
// damaged tag must not cost the song its audio.
TEST(Id3Tags, FrameWalk)
{
    const Texts all{"Title", "Artist", "Album", "Rock", kAllTexts};
    // With its encoding byte this makes a body of 301 bytes. At 7 bits a byte that is stored as 02
    // 2D (2 * 128 + 45); read as a plain number it would be 557, which runs past the end of the
    // tag and loses the artist behind it.
    const std::string longTitle(300, 'L');
    const struct {
        const char* name;
        Bytes tag;
        // Size 0 and size 1 differ here. A title body of just the encoding byte sets the flag with
        // an empty text, while a frame of size 0 neither sets a flag nor clears a text stored
        // earlier. In the bad frame case the walk ends at the ID holding a 01 byte, so the artist
        // after it is not reached.
        Texts texts;
    } cases[] = {
        {"2.3 with padding", mp3::Tag(3, FourFrames23(), 100), all},
        {"2.3 without padding", mp3::Tag(3, FourFrames23()), all},
        {"2.4", mp3::Tag(4, FourFrames24(), 100), all},
        {"2.2", mp3::Tag(2, Frame22("TT2", TextBody(0, "Title")) + Frame22("TP1", TextBody(0, "Artist"))
                                + Frame22("TAL", TextBody(0, "Album")) + Frame22("TCO", TextBody(0, "Rock")), 30),
         all},
        {"2.2 ignores 2.3 IDs", mp3::Tag(2, Frame22("TT2", TextBody(0, "Title"))) + "TIT2", {"Title", "", "", "", SIF_TITLE}},
        {"other frames are skipped",
         mp3::Tag(3, Frame23("APIC", Bytes(5000, '\xFF')) + Frame23("TXXX", TextBody(0, "x")) + FourFrames23()), all},
        {"the last of two frames wins",
         mp3::Tag(3, Frame23("TIT2", TextBody(0, "First")) + Frame23("TIT2", TextBody(0, "Second"))),
         {"Second", "", "", "", SIF_TITLE}},
        {"a body of only the encoding byte", mp3::Tag(3, Frame23("TIT2", TextBody(0, "")), 10), {"", "", "", "", SIF_TITLE}},
        {"a frame of size 0 is passed over", mp3::Tag(3, Frame23("TIT2", "") + FourFrames23()), all},
        {"a frame of size 0 changes nothing",
         mp3::Tag(3, FourFrames23() + Frame23("TIT2", "") + Frame23("TCON", "")), all},
        {"2.2 frame of size 0 changes nothing",
         mp3::Tag(2, Frame22("TT2", TextBody(0, "Title")) + Frame22("TT2", "") + Frame22("TCO", TextBody(0, "Rock"))
                         + Frame22("TCO", "")),
         {"Title", "", "", "Rock", SIF_TITLE | SIF_GENRE}},
        {"a genre's refinement wins over its number", mp3::Tag(3, Frame23("TCON", TextBody(0, "(13)J-Pop"))),
         {"", "", "", "J-Pop", SIF_GENRE}},
        {"texts stored before a bad frame stay",
         mp3::Tag(4, Frame24("TIT2", TextBody(0, "Kept")) + "ti\x01t" + Bytes(20, 'x') + Frame24("TPE1", TextBody(0, "Lost"))),
         {"Kept", "", "", "", SIF_TITLE}},
        // Version 2.4 sizes are 7 bits a byte: a 301-byte frame must not throw the walk off.
        {"2.4 frame of 128 bytes or more",
         mp3::Tag(4, Frame24("TIT2", TextBody(0, longTitle)) + Frame24("TPE1", TextBody(0, "Artist")), 50),
         {longTitle, "Artist", "", "", SIF_TITLE | SIF_ARTIST}},
    };
    // The cases share one directory and one file name, but AnalyseBytes makes a new CSongInfo each
    // time, so a text seen in one case cannot be left over from the case before.
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.tag + mp3::Frames(2));
        ExpectTexts(*a.song, c.texts, c.name);
        EXPECT_EQ(a.result, 1) << c.name;
    }
}

// A number in the list becomes its name, with or without brackets, but only if nothing else
// follows the digits: "17" is Rock, while "1700" and "17 Again" stay as written.
TEST(Id3Tags, NumberedGenres)
{
    const struct {
        uint8_t version;
        const char* genre;
        // Text after the bracketed numbers takes precedence, even if the number is unknown:
        // "(200)Anison" gives Anison, but "(200)" alone is kept whole. Of two numbers the first
        // counts, so "(17)(13)" is Rock and not Pop. An unclosed "(17" is plain text.
        const char* read;
    } cases[] = {
        {3, "(17)", "Rock"},
        {3, "17", "Rock"},
        {4, "17", "Rock"},
        {2, "(13)", "Pop"},
        {3, "(17)Rock & Roll", "Rock & Roll"}, // the refinement wins
        {3, "(17)(13)", "Rock"},
        {3, "(RX)", "Remix"},
        {3, "(CR)", "Cover"},
        {4, "RX", "Remix"},
        {3, "(31)((Live)", "(Live)"}, // "((" stands for "("
        {3, "((Live)", "(Live)"},
        {3, "(200)", "(200)"}, // no genre of the list: as written
        {3, "(200)Anison", "Anison"},
        {3, "(Live)", "(Live)"},
        {3, "(17", "(17"},
        {3, "1700", "1700"},
        {3, "17 Again", "17 Again"},
        {3, "J-Pop", "J-Pop"},
        {3, "", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Version 2.2 has three-letter IDs and a shorter frame header, and 2.4 writes sizes
        // differently, so the frame has to be built by the same version that goes into the tag
        // header below.
        const Bytes frame = c.version == 2   ? Frame22("TCO", TextBody(0, c.genre))
                            : c.version == 4 ? Frame24("TCON", TextBody(0, c.genre))
                                             : Frame23("TCON", TextBody(0, c.genre));
        Analysed a = AnalyseBytes(dir, mp3::Tag(c.version, frame, 10) + mp3::Frames(2));
        EXPECT_EQ(a.song->GetGenre(), c.read) << c.genre;
    }
}

// The same six facts are stored under each version's own IDs and must read back alike. The 2.2 and
// 2.3 rows carry the readings as UTF-16 with a mark, the 2.4 row as UTF-8. Version 2.3 takes three
// of its sort IDs from the XSO family but the album artist's from TSO2.
TEST(Id3Tags, AlbumArtistCompilationAndReadings)
{
    const struct {
        const char* name;
        Bytes tag;
    } cases[] = {
        {"2.2", mp3::Tag(2, Frame22("TP2", TextBody(0, "Various Artists")) + Frame22("TCP", TextBody(0, "1"))
                                + Frame22("TST", TextBody(1, mp3::Utf16(u"なつのかじつ", false, true)))
                                + Frame22("TSP", TextBody(1, mp3::Utf16(u"うただひかる", false, true)))
                                + Frame22("TSA", TextBody(1, mp3::Utf16(u"ふぁーすとらぶ", false, true)))
                                + Frame22("TS2", TextBody(1, mp3::Utf16(u"ゔぁりあす", false, true))))},
        {"2.3", mp3::Tag(3, Frame23("TPE2", TextBody(0, "Various Artists")) + Frame23("TCMP", TextBody(0, "1"))
                                + Frame23("XSOT", TextBody(1, mp3::Utf16(u"なつのかじつ", false, true)))
                                + Frame23("XSOP", TextBody(1, mp3::Utf16(u"うただひかる", false, true)))
                                + Frame23("XSOA", TextBody(1, mp3::Utf16(u"ふぁーすとらぶ", false, true)))
                                + Frame23("TSO2", TextBody(1, mp3::Utf16(u"ゔぁりあす", false, true))))},
        {"2.4", mp3::Tag(4, Frame24("TPE2", TextBody(3, "Various Artists")) + Frame24("TCMP", TextBody(3, "1"))
                                + Frame24("TSOT", TextBody(3, "なつのかじつ")) + Frame24("TSOP", TextBody(3, "うただひかる"))
                                + Frame24("TSOA", TextBody(3, "ふぁーすとらぶ")) + Frame24("TSO2", TextBody(3, "ゔぁりあす")))},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.tag + mp3::Frames(2));
        EXPECT_EQ(a.song->GetAlbumArtist(), "Various Artists") << c.name;
        EXPECT_TRUE(a.song->IsCompilation()) << c.name;
        EXPECT_EQ(a.song->GetTitleSort(), "なつのかじつ") << c.name;
        EXPECT_EQ(a.song->GetArtistSort(), "うただひかる") << c.name;
        EXPECT_EQ(a.song->GetAlbumSort(), "ふぁーすとらぶ") << c.name;
        EXPECT_EQ(a.song->GetAlbumArtistSort(), "ゔぁりあす") << c.name;
        // None of them is a text of the song's own.
        EXPECT_EQ(a.song->GetFlags() & kAllTexts, 0u) << c.name;
    }
    // A compilation frame that is present but says "0" must not mark the song: the value decides,
    // not the frame's existence.
    Analysed notMarked = AnalyseBytes(dir, mp3::Tag(3, Frame23("TCMP", TextBody(0, "0"))) + mp3::Frames(2));
    EXPECT_FALSE(notMarked.song->IsCompilation());
}

// The encoding byte picks the decoder, and the result is always compared as UTF-8. Encoding 0
// covers more than Latin letters: bytes that form UTF-8 are read as such, and the Shift-JIS bytes
// 83 5C 83 6A 81 5B come out as three katakana.
TEST(Id3Tags, TextEncodings)
{
    const std::u16string sony = u"ソニー";
    const struct {
        const char* name;
        uint8_t version;
        // Bodies with a zero byte inside are given an explicit length, since a plain literal would
        // end at that zero and the case would test nothing. Without a mark, encoding 1 is read as
        // little-endian and encoding 2 as big-endian.
        Bytes body;
        // An odd last byte in UTF-16 counts as the low half of a unit, so a lone 43 still gives
        // "C". The pair D834 DD1E becomes one four-byte character, not two of three bytes. An
        // ill-formed UTF-8 byte turns into EF BF BD, the replacement character.
        std::string text;
    } cases[] = {
        {"Latin letters", 3, TextBody(0, "Song"), "Song"},
        {"up to the first zero byte", 3, TextBody(0, Bytes("AB\0CD", 5)), "AB"},
        {"Shift-JIS bytes in encoding 0", 3, TextBody(0, "\x83\x5C\x83\x6A\x81\x5B"), "ソニー"},
        {"UTF-8 bytes in encoding 0", 3, TextBody(0, "ソニー"), "ソニー"},
        {"UTF-16 with FF FE", 3, TextBody(1, mp3::Utf16(u"ABC", false, true)), "ABC"},
        {"UTF-16 without a mark", 3, TextBody(1, mp3::Utf16(u"ABC", false, false)), "ABC"},
        {"UTF-16 Japanese", 3, TextBody(1, mp3::Utf16(sony, false, true)), "ソニー"},
        {"UTF-16 with FE FF is big-endian", 3, TextBody(1, mp3::Utf16(sony, true, true)), "ソニー"},
        {"UTF-16 up to the first zero unit", 3, TextBody(1, mp3::Utf16(u"AB", false, true) + Bytes(2, '\0') + "C\0"), "AB"},
        {"UTF-16 odd last byte", 3, TextBody(1, mp3::Utf16(u"AB", false, true) + "C"), "ABC"},
        {"UTF-16 pair", 3, TextBody(1, mp3::Utf16(u"\xD834\xDD1E", false, true)), "\xF0\x9D\x84\x9E"},
        {"encoding 2 is big-endian", 4, TextBody(2, mp3::Utf16(sony, true, false)), "ソニー"},
        {"encoding 3 is UTF-8", 4, TextBody(3, "宇多田ヒカル"), "宇多田ヒカル"},
        {"encoding 3 ill-formed", 4, TextBody(3, "A\xFF"), "A\xEF\xBF\xBD"},
        {"encoding 3 up to the first zero byte", 4, TextBody(3, Bytes("ab\0c", 4)), "ab"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const Bytes frame = c.version == 4 ? Frame24("TIT2", c.body) : Frame23("TIT2", c.body);
        Analysed a = AnalyseBytes(dir, mp3::Tag(c.version, frame, 10) + mp3::Frame());
        EXPECT_EQ(a.song->GetTitle(), c.text) << c.name;
    }
}

// The whole genre must equal "Podcast", case included, after a number has been turned into its
// name. An empty genre frame later in the tag does not undo the match, and the word in an ID3v1
// title, artist or album has no effect.
TEST(Id3Tags, Podcasts)
{
    const struct {
        Bytes tag;
        int32_t podcast;
    } cases[] = {
        {mp3::Tag(3, Frame23("TCON", TextBody(0, "Podcast"))), 1},
        {mp3::Tag(3, Frame23("TCON", TextBody(1, mp3::Utf16(u"Podcast", false, true)))), 1},
        {mp3::Tag(2, Frame22("TCO", TextBody(0, "Podcast"))), 1},
        {mp3::Tag(2, Frame22("TCO", TextBody(0, "Podcast")) + Frame22("TCO", "")), 1},
        {mp3::Tag(3, Frame23("TCON", TextBody(0, "podcast"))), 0},
        {mp3::Tag(3, Frame23("TCON", TextBody(0, "(186)"))), 1}, // the numbered genre Podcast
        {mp3::Tag(3, Frame23("TCON", TextBody(0, "Podcasts"))), 0},
        {mp3::Id3v1("Podcast", "Podcast", "Podcast"), 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The tag is tried both behind and before the audio because the two kinds live at opposite
        // ends: ID3v1 has to be the last 128 bytes of the file, ID3v2 comes first.
        Analysed a = AnalyseBytes(dir, mp3::Frames(2) + c.tag);
        Analysed b = AnalyseBytes(dir, c.tag + mp3::Frames(2));
        // ID3v2 tags start with "ID3" and ID3v1 trailers with "TAG", so the prefix selects the
        // file in which the tag stands where it belongs. The other result is ignored.
        EXPECT_EQ(c.tag.starts_with("ID3") ? b.song->IsPodcast() : a.song->IsPodcast(), c.podcast) << c.tag;
    }
}

TEST(Id3Tags, HeaderAndFrameFlags)
{
    const Texts all{"Title", "Artist", "Album", "Rock", kAllTexts};
    // In 2.3 the extended header's size leaves out its own four bytes: 6 here means 4 + 6 = 10
    // bytes before the first frame.
    const Bytes extended23 = mp3::BigEndian32(6) + Bytes(6, '\0');
    // In 2.4 the size includes itself: the same 6 means 4 + 2 bytes. Applying one version's rule
    // to the other would put the first frame four bytes off.
    const Bytes extended24 = mp3::Syncsafe32(6) + Bytes("\x01\x00", 2);
    // FF FE as the mark of a UTF-16 text needs unsynchronisation.
    const Bytes utf16Title = Frame23("TIT2", TextBody(1, mp3::Utf16(u"\u00FFtitle", false, true)));
    // The body is unsynchronised before it is framed, so the frame's size counts the inserted zero
    // bytes. In the 2.3 cases the finished frames are unsynchronised together, so their sizes
    // count the bytes before insertion.
    const Bytes utf16Title24 = Frame24("TIT2", mp3::Unsynchronise(TextBody(1, mp3::Utf16(u"\u00FFtitle", false, true))), 0x02);
    // C3 BF is U+00FF in UTF-8. The artist matters as much as the title: it is found only if the
    // walk measured the frame before it by the right count of bytes.
    const Texts unsyncTexts{"\xC3\xBFtitle", "Artist", "", "", SIF_TITLE | SIF_ARTIST};
    const struct {
        const char* name;
        // Frame flag bits differ by version: compression is 80 in 2.3 and 08 in 2.4, encryption 40
        // and 04, grouping 20 and 40. So 0x41 means a group byte and a four-byte data length stand
        // before the text. The runs of FF nearly double when unsynchronised, and the extra 11-byte
        // TXXX frame shifts them by an odd count, so that a pair of FF and 00 can be split between
        // two reads.
        Bytes tag;
        Texts texts;
    } cases[] = {
        {"2.3 extended header", mp3::Tag(3, extended23 + FourFrames23(), 40, 0x40), all},
        {"2.4 extended header", mp3::Tag(4, extended24 + FourFrames24(), 40, 0x40), all},
        {"2.3 whole tag unsynchronised",
         mp3::Tag(3, mp3::Unsynchronise(utf16Title + Frame23("TPE1", TextBody(0, "Artist"))), 20, 0x80), unsyncTexts},
        {"2.3 unsynchronised tag larger than a read",
         mp3::Tag(3, mp3::Unsynchronise(Frame23("APIC", Bytes(40000, '\xFF')) + utf16Title + Frame23("TPE1", TextBody(0, "Artist"))),
                  20, 0x80),
         unsyncTexts},
        {"2.3 unsynchronised tag larger than a read, odd start",
         mp3::Tag(3, mp3::Unsynchronise(Frame23("TXXX", "a") + Frame23("APIC", Bytes(40000, '\xFF')) + utf16Title
                                        + Frame23("TPE1", TextBody(0, "Artist"))),
                  20, 0x80),
         unsyncTexts},
        {"2.2 whole tag unsynchronised",
         mp3::Tag(2, mp3::Unsynchronise(Frame22("TT2", TextBody(1, mp3::Utf16(u"\u00FFtitle", false, true)))
                                        + Frame22("TP1", TextBody(0, "Artist"))), 20, 0x80),
         unsyncTexts},
        {"2.4 frame unsynchronised", mp3::Tag(4, utf16Title24 + Frame24("TPE1", TextBody(0, "Artist")), 20), unsyncTexts},
        {"2.4 header flag unsynchronises every frame",
         mp3::Tag(4, Frame24("TIT2", mp3::Unsynchronise(TextBody(1, mp3::Utf16(u"\u00FFtitle", false, true))))
                         + Frame24("TPE1", TextBody(0, "Artist")), 20, 0x80),
         unsyncTexts},
        {"2.4 data length indicator and grouping",
         mp3::Tag(4, Frame24("TIT2", Bytes("\x07") + mp3::Syncsafe32(6) + TextBody(0, "Title"), 0x41)), {"Title", "", "", "", SIF_TITLE}},
        {"2.3 grouping", mp3::Tag(3, Frame23("TIT2", "\x07" + TextBody(0, "Title"), 0x20)), {"Title", "", "", "", SIF_TITLE}},
        {"2.3 compressed and encrypted frames give no text",
         mp3::Tag(3, Frame23("TIT2", mp3::BigEndian32(20) + "zlibdata", 0x80) + Frame23("TPE1", "\x01secret", 0x40)
                         + Frame23("TALB", TextBody(0, "Album")), 30),
         {"", "", "Album", "", SIF_ALBUM}},
        {"2.4 compressed and encrypted frames give no text",
         mp3::Tag(4, Frame24("TIT2", mp3::Syncsafe32(20) + "zlibdata", 0x09) + Frame24("TPE1", "\x01secret", 0x04)
                         + Frame24("TALB", TextBody(0, "Album"))),
         {"", "", "Album", "", SIF_ALBUM}},
        {"2.2 compressed tag is not read", mp3::Tag(2, Frame22("TT2", TextBody(0, "Title")), 0, 0x40), {"", "", "", "", 0}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.tag + mp3::Frames(2));
        ExpectTexts(*a.song, c.texts, c.name);
        // The offset must follow the tag size in the header, which counts stored bytes: padding,
        // extended header and inserted zeros included. It holds for the compressed 2.2 tag too,
        // which is skipped whole though none of its texts are read.
        EXPECT_EQ(a.song->GetStreamOffset(), c.tag.size()) << c.name;
    }
}

TEST(Id3Tags, PodcastWithExtendedHeaderIsAPodcast)
{
    TempDir dir;
    // The extended header puts the genre frame 20 bytes into the file instead of 10, so the
    // podcast check has to step over it as the text reading does.
    const Bytes tag = mp3::Tag(3, mp3::BigEndian32(6) + Bytes(6, '\0') + Frame23("TCON", TextBody(0, "Podcast")), 10, 0x40);
    EXPECT_EQ(AnalyseBytes(dir, tag + mp3::Frames(2)).song->IsPodcast(), 1);
}

// The sync search passes over a version 2.4 footer.
TEST(Id3Tags, AudioAfterAFooterIsFound)
{
    TempDir dir;
    const Bytes content = Frame24("TIT2", TextBody(0, "T"));
    // Header flag 0x10 announces a footer. The size field does not count it, so the tag's own size
    // ends ten bytes before the audio.
    const Bytes tag = mp3::Tag(4, content, 0, 0x10);
    // A footer repeats the header with its ID reversed: the seven bytes copied are version,
    // revision, flags and the four size bytes.
    const Bytes footer = "3DI" + tag.substr(3, 7);
    Analysed a = AnalyseBytes(dir, tag + footer + mp3::Frames(2));
    EXPECT_EQ(a.song->GetTitle(), "T");
    EXPECT_EQ(a.song->GetStreamOffset(), tag.size() + 10);
}

// When the walk of a 2.3 tag hits an ID it refuses, the tag is searched for the IDs of the texts
// still missing. That search covers title, artist and album but not genre, which is why "Rock"
// stays unread here.
TEST(Id3Tags, FallbackSearchOfVersion23)
{
    const Bytes garbage = "tit2" + Bytes(10, '\x01'); // an ID the walk refuses
    const struct {
        const char* name;
        // The search looks at bytes, not at frame borders, so it finds an artist frame inside a
        // comment that the walk had stepped over whole. At least one byte must follow the ten-byte
        // header for a match. A claimed size of 1000 is cut to what the tag still holds, here the
        // four bytes of the encoding and "Cut".
        Bytes tag;
        // A size of 0 with a byte behind it counts as a match and sets the flag with an empty
        // text, unlike in the walk, where such a frame changes nothing. A compressed match sets no
        // flag.
        Texts texts;
    } cases[] = {
        {"texts after a bad frame are found", mp3::Tag(3, garbage + FourFrames23()), {"Title", "Artist", "Album", "", SIF_TITLE | SIF_ARTIST | SIF_ALBUM}},
        {"a field the walk found is not searched",
         mp3::Tag(3, Frame23("TIT2", TextBody(0, "Walk")) + garbage + Frame23("TIT2", TextBody(0, "Search"))),
         {"Walk", "", "", "", SIF_TITLE}},
        {"a match inside another frame's data wins",
         mp3::Tag(3, Frame23("COMM", "xx" + Frame23("TPE1", TextBody(0, "Inner"))) + garbage + Frame23("TPE1", TextBody(0, "Outer"))),
         {"", "Inner", "", "", SIF_ARTIST}},
        {"a size past the tag takes only the tag's bytes",
         mp3::Tag(3, garbage + "TIT2" + mp3::BigEndian32(1000) + Bytes(2, '\0') + TextBody(0, "Cut")), {"Cut", "", "", "", SIF_TITLE}},
        {"a header that ends the tag is no match", mp3::Tag(3, garbage + "TIT2" + mp3::BigEndian32(0) + Bytes(2, '\0')), {"", "", "", "", 0}},
        {"one byte after the header makes a match", mp3::Tag(3, garbage + "TIT2" + mp3::BigEndian32(0) + Bytes(3, '\0')),
         {"", "", "", "", SIF_TITLE}},
        {"unsynchronised tag larger than a read",
         mp3::Tag(3, mp3::Unsynchronise(garbage + Frame23("APIC", Bytes(70000, '\xFF')) + FourFrames23()), 0, 0x80),
         {"Title", "Artist", "Album", "", SIF_TITLE | SIF_ARTIST | SIF_ALBUM}},
        {"a compressed match gives no text",
         mp3::Tag(3, garbage + Frame23("TIT2", mp3::BigEndian32(9) + "zlibdata", 0x80)), {"", "", "", "", 0}},
        {"version 2.4 has no fallback", mp3::Tag(4, garbage + FourFrames24()), {"", "", "", "", 0}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.tag + mp3::Frames(2));
        ExpectTexts(*a.song, c.texts, c.name);
        EXPECT_EQ(a.result, 1) << c.name;
    }
}

// The search reads the tag a piece at a time: a match is found wherever the
// pieces meet.
TEST(Id3Tags, FallbackMatchAcrossReadPieces)
{
    const Bytes garbage = "tit2" + Bytes(10, '\x01');
    TempDir dir;
    // Moves the 15-byte title frame one byte at a time over offset 32768 of the tag's content: the
    // boundary falls first inside its body, then inside its header, then exactly at its start, and
    // at last just before it.
    for (size_t at = 32 * 1024 - 12; at <= 32 * 1024 + 2; ++at) {
        // The filler is shortened by the 14 bytes of garbage so that the frame starts exactly at
        // this offset. The garbage has to come first, or the walk would not fail on the refused ID
        // that leads to the search.
        const Bytes content = garbage + Bytes(at - garbage.size(), 'x') + Frame23("TIT2", TextBody(0, "Edge"));
        Analysed a = AnalyseBytes(dir, mp3::Tag(3, content) + mp3::Frames(2));
        EXPECT_EQ(a.song->GetTitle(), "Edge") << at;
    }
}

// A tag that claims 256 MB, in a 300 MB file of holes, whose first frame
// claims 2 GB: read once, held a frame at a time.
TEST(Id3Tags, HugeLyingTagIsReadOnceInSmallPieces)
{
    // The largest size that four 7-bit bytes can hold: 268435455.
    constexpr uint32_t kTagSize = 0x0FFFFFFF;
    // Larger than the tag claims to be, so the file's end does not cut the tag short and the
    // reader really has all those bytes to go through.
    constexpr off_t kFileSize = 300 * 1024 * 1024;
    const struct {
        const char* name;
        uint8_t flags;
        uint32_t frameSize;
    } cases[] = {
        {"frame past the file", 0x00, 0x80000000},
        {"frame past the file, unsynchronised", 0x80, 0x80000000},
        // The walk passes over 200 MB, fails on the zero bytes after them, and
        // the fallback looks for the artist and album in the whole tag.
        {"frame inside the tag", 0x00, 200 * 1024 * 1024},
        {"frame inside the tag, unsynchronised", 0x80, 200 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const Bytes frame = Bytes("TIT2") + mp3::BigEndian32(c.frameSize) + Bytes(2, '\0') + TextBody(0, "Lie");
        const std::string path = dir.Write("huge.mp3", mp3::TagHeader(3, kTagSize, c.flags) + frame);
        // Growing a file with truncate leaves a hole that reads as zeros and takes next to no disk
        // space. ASSERT ends the test on failure, because the limits below mean nothing for a
        // short file.
        ASSERT_EQ(::truncate(path.c_str(), kFileSize), 0);
        Analysed a;
        const Cost cost = AnalyseCost(path, a);
        // The frame claims far more than "Lie", but the text ends at the first zero byte, which
        // the hole supplies right after it.
        EXPECT_EQ(a.song->GetTitle(), "Lie") << c.name;
        // One pass over the tag plus 1 MB to spare. Where the walk fails and the search follows,
        // reading the tag a second time from its start would come to about 512 MB and break this
        // limit.
        EXPECT_LE(cost.bytesRead, uint64_t{kTagSize} + 1024 * 1024) << c.name;
        EXPECT_LE(cost.largestAllocation, 256u * 1024) << c.name;
    }
}

// Compares two files that differ only in a 10 MB picture, then checks where texts longer than
// kMaxTagTextBytes are cut.
TEST(Id3Tags, LongFramesCostNoMoreThanTheirBound)
{
    const Bytes texts = Frame23("TPE1", TextBody(0, "Artist")) + Frame23("TALB", TextBody(0, "Album"));
    TempDir dir;
    Analysed plain, pictured;
    const Cost without = AnalyseCost(dir.Write("plain.mp3", mp3::Tag(3, texts) + mp3::Frames(2)), plain);
    const Cost with = AnalyseCost(
        dir.Write("pictured.mp3", mp3::Tag(3, Frame23("APIC", Bytes(10 * 1024 * 1024, 'p')) + texts) + mp3::Frames(2)), pictured);
    EXPECT_EQ(pictured.song->GetAlbum(), "Album");
    EXPECT_EQ(pictured.song->GetFrameCount(), plain.song->GetFrameCount());
    // Only 16 KB more may be read than without the picture, so the reader has to seek over the
    // frame's data instead of reading through it.
    EXPECT_LE(with.bytesRead, without.bytesRead + 16 * 1024);
    EXPECT_LE(with.largestAllocation, 64u * 1024);

    // A text longer than the bound is cut on a character boundary. The bound
    // counts the whole body: encoding byte and byte order mark included.
    const struct {
        const char* name;
        Bytes body;
        // Expected lengths come from the bound less the encoding byte, and less two more for a
        // UTF-16 mark; the division drops a character that would not fit whole. Shift-JIS is the
        // exception: two stored bytes become three in UTF-8, so the converted text is the one that
        // reaches the bound, at a third of it in characters.
        std::string text;
    } cases[] = {
        {"Latin", TextBody(0, Bytes(200000, 'A')), Bytes(kMaxTagTextBytes - 1, 'A')},
        {"UTF-8 in encoding 0", TextBody(0, Repeat("é", 50000)), Repeat("é", (kMaxTagTextBytes - 1) / 2)},
        {"UTF-8", TextBody(3, Repeat("é", 50000)), Repeat("é", (kMaxTagTextBytes - 1) / 2)},
        {"Shift-JIS", TextBody(0, Repeat("\x83\x5C", 50000)), Repeat("ソ", kMaxTagTextBytes / 3)},
        {"UTF-16 pairs", TextBody(1, mp3::Utf16(Repeat16(u"\xD834\xDD1E", 20000), false, true)),
         Repeat("\xF0\x9D\x84\x9E", (kMaxTagTextBytes - 3) / 4)},
    };
    for (const auto& c : cases) {
        Analysed a;
        const Cost cost = AnalyseCost(dir.Write("long.mp3", mp3::Tag(3, Frame23("TIT2", c.body) + texts) + mp3::Frames(2)), a);
        // Compared as a truth: a failure would print 64 KiB twice.
        EXPECT_TRUE(a.song->GetTitle() == c.text) << c.name << ": " << a.song->GetTitle().size() << " bytes, "
                                                  << c.text.size() << " expected";
        // The album stands behind the long title, so this shows that the walk moves on by the
        // frame's full size and not by the shortened text.
        EXPECT_EQ(a.song->GetAlbum(), "Album") << c.name;
        EXPECT_LE(cost.largestAllocation, 128u * 1024) << c.name;
    }
}

// Sizes in the file are claims: none of them may decide how much memory is asked for. The limit of
// 64 KB holds for each version's size field, for the tag's size and for the extended header's.
TEST(Id3Tags, LyingSizesNeverAllocateBeyondTheFile)
{
    const struct {
        const char* name;
        // The true size is overwritten after building. The tag header takes 10 bytes and the ID 4,
        // so the size starts at offset 14; in 2.2 the ID has 3 letters and the size 3 bytes, hence
        // 13. The 2.4 value is 7F in each byte, as its top bits must stay clear.
        Bytes file;
    } cases[] = {
        {"2.3 frame of 0xFFFFFFFF", mp3::Tag(3, Frame23("TIT2", TextBody(0, "x"))).replace(14, 4, "\xFF\xFF\xFF\xFF")},
        {"2.3 other frame of 0xFFFFFFF0", mp3::Tag(3, Frame23("APIC", "x")).replace(14, 4, "\xFF\xFF\xFF\xF0")},
        {"2.4 frame of 0x0FFFFFFF", mp3::Tag(4, Frame24("TPE1", TextBody(0, "x"))).replace(14, 4, "\x7F\x7F\x7F\x7F")},
        {"2.2 frame of 0xFFFFFF", mp3::Tag(2, Frame22("TT2", TextBody(0, "x"))).replace(13, 3, "\xFF\xFF\xFF")},
        {"tag size of 256 MB", mp3::TagHeader(3, 0x0FFFFFFF) + Frame23("TIT2", TextBody(0, "x"))},
        {"unsynchronised tag of 256 MB", mp3::TagHeader(3, 0x0FFFFFFF, 0x80) + Frame23("TIT2", TextBody(0, "x"))},
        {"extended header of 4 GB", mp3::Tag(3, "\xFF\xFF\xFF\xF0", 0, 0x40)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const Bytes file = c.file + mp3::Frames(3);
        // Reset after the file's bytes are built, so that building them does not count. The write
        // inside AnalyseBytes still does.
        allocation_probe::Reset();
        Analysed a = AnalyseBytes(dir, file);
        EXPECT_LE(allocation_probe::Largest(), 64 * 1024) << c.name;
        EXPECT_EQ(a.song->GetFileSize(), file.size()) << c.name;
    }
}

// Track, disc and year, beyond the four texts: unknown is 0.
TEST(Id3Tags, TrackDiscAndYear)
{
    // Patches an ID3v1 trailer in place. The year follows "TAG" and three fields of 30 bytes, so
    // it starts at 93, and must be four characters long or the bytes behind it would shift. Bytes
    // 125 and 126 are the last two of the comment field.
    const auto v1 = [](std::string_view year, char zero, char track) {
        Bytes trailer = mp3::Id3v1("Song", "", "");
        trailer.replace(93, 4, year);
        trailer[125] = zero;
        trailer[126] = track;
        return mp3::Frames(3) + trailer;
    };
    const struct {
        const char* name;
        Bytes file;
        // Only the leading number counts: "3/12" is track 3 and "2020-05-01" the year 2020. Text
        // that does not start with a digit gives 0, and so does a number of 40 digits, rather than
        // a wrapped value. In ID3v1 byte 126 is a track only if byte 125 is zero; with 'x' there,
        // the 4 belongs to the comment.
        uint32_t track, disc, year;
    } cases[] = {
        {"2.3", mp3::Tag(3, Frame23("TRCK", TextBody(0, "3/12")) + Frame23("TPOS", TextBody(0, "2/2"))
                                + Frame23("TYER", TextBody(0, "1999"))) + mp3::Frames(2), 3, 2, 1999},
        {"2.4 date", mp3::Tag(4, Frame24("TRCK", TextBody(3, "7")) + Frame24("TDRC", TextBody(3, "2020-05-01")))
                         + mp3::Frames(2), 7, 0, 2020},
        {"2.2", mp3::Tag(2, Frame22("TRK", TextBody(0, "11")) + Frame22("TPA", TextBody(0, "1")) + Frame22("TYE", TextBody(0, "1987")))
                    + mp3::Frames(2), 11, 1, 1987},
        {"UTF-16 track", mp3::Tag(3, Frame23("TRCK", TextBody(1, mp3::Utf16(u"05/10", false, true)))) + mp3::Frames(2), 5, 0, 0},
        {"not numbers", mp3::Tag(3, Frame23("TRCK", TextBody(0, "A1")) + Frame23("TYER", TextBody(0, "'99")))
                            + mp3::Frames(2), 0, 0, 0},
        {"absurdly long", mp3::Tag(3, Frame23("TRCK", TextBody(0, std::string(40, '9')))) + mp3::Frames(2), 0, 0, 0},
        {"ID3v1.1", v1("2001", '\0', 4), 4, 0, 2001},
        {"ID3v1 without a track", v1("1995", 'x', 4), 0, 0, 1995},
        {"ID3v1 year of blanks", v1("    ", '\0', 0), 0, 0, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, c.file);
        EXPECT_EQ(a.song->GetTrack(), c.track) << c.name;
        EXPECT_EQ(a.song->GetDisc(), c.disc) << c.name;
        EXPECT_EQ(a.song->GetYear(), c.year) << c.name;
    }
}

// The trailer has fixed fields of 30 bytes without any encoding mark, so where a text ends and how
// it is encoded must be told from its bytes.
TEST(Id3Tags, Id3v1Trailer)
{
    const struct {
        const char* name;
        // The cut cases fill the field exactly: "a", nine katakana of three bytes and two bytes of
        // a tenth make 1 + 27 + 2 = 30. Shorter texts leave room, so their last character is
        // whole.
        Bytes trailer;
        // A final C3 is judged by what precedes it. After 29 letters it is the start of a cut
        // UTF-8 character and goes. After 83 5C, which is not UTF-8, the field is Shift-JIS, where
        // C3 is a complete one-byte katakana and stays.
        Texts texts;
    } cases[] = {
        {"three texts", mp3::Id3v1("Song", "Artist", "Album"), {"Song", "Artist", "Album", "", SIF_TITLE | SIF_ARTIST | SIF_ALBUM}},
        {"trailing blanks go", mp3::Id3v1("Song   ", "A B ", ""), {"Song", "A B", "", "", SIF_TITLE | SIF_ARTIST}},
        {"blanks only keep one", mp3::Id3v1(std::string(30, ' '), "", ""), {" ", "", "", "", SIF_TITLE}},
        {"30 bytes without a zero", mp3::Id3v1(std::string(30, 'T'), "", ""), {std::string(30, 'T'), "", "", "", SIF_TITLE}},
        {"Shift-JIS", mp3::Id3v1("\x83\x5C\x83\x6A\x81\x5B  ", "", "\x93\xFA\x96\x7B"), {"ソニー", "", "日本", "", SIF_TITLE | SIF_ALBUM}},
        // A field filled to its end may cut its last character: the rest stays readable.
        {"UTF-8 cut inside the last character", mp3::Id3v1("aソソソソソソソソソ\xE3\x83", "", ""),
         {"aソソソソソソソソソ", "", "", "", SIF_TITLE}},
        {"UTF-8 cut after a lead byte", mp3::Id3v1(Bytes(29, 'x') + "\xC3", "", ""), {Bytes(29, 'x'), "", "", "", SIF_TITLE}},
        {"Shift-JIS cut after a lead byte", mp3::Id3v1("a" + Repeat("\x83\x5C", 14) + "\x83", "", ""),
         {"a" + Repeat("ソ", 14), "", "", "", SIF_TITLE}},
        {"30 bytes of whole UTF-8", mp3::Id3v1("ソニーソニーソニーソ", "", ""), {"ソニーソニーソニーソ", "", "", "", SIF_TITLE}},
        {"ill-formed UTF-8 before the cut is Shift-JIS", mp3::Id3v1("\x83\x5C" + Bytes(27, 'x') + "\xC3", "", ""),
         {"ソ" + Bytes(27, 'x') + "ﾃ", "", "", "", SIF_TITLE}},
        {"no TAG", mp3::Id3v1("Song", "", "").replace(0, 3, "XYZ"), {"", "", "", "", 0}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Analysed a = AnalyseBytes(dir, mp3::Frames(3) + c.trailer);
        ExpectTexts(*a.song, c.texts, c.name);
        // The trailer lies behind the audio, so it must not move the start of the stream.
        EXPECT_EQ(a.song->GetStreamOffset(), 0u) << c.name;
    }

    // A file that is only a trailer.
    Analysed bare = AnalyseBytes(dir, mp3::Id3v1("Only", "", ""));
    EXPECT_EQ(bare.song->GetTitle(), "Only");
    // The title is read even though there is no audio. The 0 comes from Analyse itself, since the
    // result starts out as -1.
    EXPECT_EQ(bare.result, 0);

    // An ID3v2 tag without a title does not borrow the trailer's.
    Analysed both = AnalyseBytes(dir, mp3::Tag(3, Frame23("TPE1", TextBody(0, "v2")), 10) + mp3::Frames(3)
                                          + mp3::Id3v1("Trailer title", "", ""));
    // Having found an ID3v2 tag is enough to leave the trailer unused, even for fields the tag
    // lacks: the title's flag stays clear as well as its text.
    ExpectTexts(*both.song, {"", "v2", "", "", SIF_ARTIST}, "ID3v2 and ID3v1");
}

} // namespace
