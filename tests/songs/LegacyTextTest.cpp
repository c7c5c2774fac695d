// Legacy texts (ID3v2 encoding 0, ID3v1): CP932 or Latin-1, decided by each
// text's bytes, the rest of its tag and the collection.
#include "AnalyseFile.h"
#include "Mp3Builder.h"
#include "songs/CSongList.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>
#include <vector>

namespace {

using mp3::Bytes;
using mp3::Frame23;
using mp3::TextBody;

// Names as desktop music managers and Windows taggers wrote them: Western
// names in ISO-8859-1 / Windows-1252, Japanese names in CP932. Each has at
// least one byte above 0x7F in its code page, and fits an ID3v1 field.
const char* const kWesternNames[] = {
    // French
    "Beyoncé", "Françoise Hardy", "Céline Dion", "Édith Piaf", "Mylène Farmer", "Noir Désir", "Alizée",
    "Étienne Daho", "Sébastien Tellier", "Gérard Lenorman", "Zoë", "Chloé", "Noël", "Naïve", "Amélie",
    "L’Été indien", "C’est la vie", "Ça plane pour moi", "Déjà vu", "Les Rita Mitsouko – Andy",
    "Brel – Ne me quitte pas", "Œuvres complètes", "Cœur de pirate", "Garçon", "Hélène Ségara",
    // German
    "Die Ärzte", "Herbert Grönemeyer", "Männer", "Über sieben Brücken", "Einstürzende Neubauten", "Böhse Onkelz",
    "Udo Jürgens", "Straßenjungs", "Kraftwerk – Radioaktivität", "Müssen nur wollen", "Küssen kann man nicht",
    "Schön", "Wolfgang Petry – Wahnsinn", "Grüße aus Köln", "Mädchen", "„Alles nur geklaut“",
    // Spanish
    "Maná", "Rosalía", "Héroes del Silencio", "Álvaro Soler", "Pablo Alborán", "Niña Pastori", "Señorita",
    "¿Dónde estás?", "Ojos Así", "Café Tacvba", "Joaquín Sabina", "Mónica Naranjo", "Rocío Jurado", "Ñu", "Mañana",
    "Corazón espinado", "Livin’ la Vida Loca", "Sí", "¡Viva!",
    // Portuguese
    "Céu", "João Gilberto", "Águas de Março", "Cesária Évora", "Maria Bethânia", "Canção do Mar", "Mão",
    "Ó Gente da Minha Terra", "Tribalistas – Já Sei Namorar", "Não", "Elis Regina – Atrás da Porta",
    "Chico Buarque – Construção",
    // Icelandic
    "Björk", "Sigur Rós", "Ágætis byrjun", "Ólafur Arnalds", "Jóhann Jóhannsson", "Ásgeir", "Emilíana Torrini",
    "Páll Óskar", "Sóley", "Hjaltalín", "Þursaflokkurinn", "Hoppípolla", "Sæglópur", "Garðar Thór Cortes",
    // Scandinavian and Finnish
    "Motörhead", "Håkan Hellström", "Lars Winnerbäck", "Ebba Grön", "Åge Aleksandersen", "Sissel Kyrkjebø", "Mø",
    "Gåte", "Röyksopp", "Kent – Töntarna", "Øde ø", "Hääyö", "Ihmisten edessä", "Björn Skifs", "Kærlighed",
    "Blå himmel", "Ænima", "Øystein Sunde",
    // Czech, Hungarian, Italian, Catalan, Turkish: what Windows-1252 holds
    "Lucie Bílá", "Hana Zagorová", "Marta Kubišová", "Jaromír Nohavica", "Žlutý pes", "Ivan Mládek",
    "Lenka Filipová", "Olympic – Jasná zpráva", "Ákos", "Zorán", "Perché", "Città vuota", "Però", "Lluís Llach",
    "Núria Feliu", "Gülümse",
    // English names with accents, curly quotes, dashes, € and ™
    "Mötley Crüe", "Blue Öyster Cult", "Hüsker Dü", "Queensrÿche", "Don’t Stop Me Now", "“Heroes”", "Rock ’n’ Roll",
    "Guns N’ Roses", "Sinéad O’Connor", "Can’t Stop", "It’s My Life", "Nena – 99 Luftballons",
    "Take Five – Brubeck", "€uro", "Ten € Bill", "Oops!… I Did It Again", "Pokémon™ Theme", "Émile",
};

const char* const kJapaneseNames[] = {
    // Kanji, with kana
    "椎名林檎", "椎名", "宇多田ヒカル", "東京事変", "坂本龍一", "夏目漱石", "中島みゆき", "松任谷由実", "山下達郎",
    "竹内まりや", "井上陽水", "桑田佳祐", "美空ひばり", "小田和正", "久保田利伸", "浜崎あゆみ", "安室奈美恵",
    "福山雅治", "長渕剛", "尾崎豊", "吉田拓郎", "矢沢永吉", "米津玄師", "星野源", "藤井風", "平井堅", "徳永英明",
    "玉置浩二", "槇原敬之", "大塚愛", "愛", "夢", "空", "桜", "雪", "花", "涙", "紅", "君が代", "島唄", "千本桜",
    "残酷な天使のテーゼ", "真夏の果実", "夜に駆ける", "世界に一つだけの花", "春よ、来い", "川の流れのように",
    "赤いスイートピー", "木綿のハンカチーフ", "上を向いて歩こう", "津軽海峡・冬景色", "天城越え", "北の国から",
    "乾杯", "栄光の架橋", "襟裳岬", "髙橋真梨子", "山﨑まさよし", "雨ニモマケズ", "交響曲第9番",
    // Hiragana
    "ゆず", "いきものがかり", "あいみょん", "さだまさし", "きゃりーぱみゅぱみゅ", "ちびまる子ちゃん",
    "どんぐりころころ", "ありがとう", "さくらんぼ", "ひまわり",
    // Katakana
    "サザンオールスターズ", "スピッツ", "ミスチル", "ポルノグラフィティ", "アジカン", "ラルク", "ドリカム",
    "モーニング娘。", "レミオロメン", "ヨルシカ", "オフコース", "チューリップ", "ゴダイゴ", "ザ・ブルーハーツ",
    "ユニコーン", "ジュディ・アンド・マリー",
    // Half-width katakana
    "ｱ", "ｻｻﾞﾝｵｰﾙｽﾀｰｽﾞ", "ｽﾋﾟｯﾂ", "ﾐｽﾁﾙ", "ﾄﾞﾘｶﾑ", "ｶﾗｵｹ", "ﾎﾟﾙﾉｸﾞﾗﾌｨﾃｨ", "ｸﾞﾚｲ", "ﾕｰﾐﾝ", "ｱｲｺ", "ﾋﾞｰｽﾞ",
    "ﾁｬｹﾞ&ｱｽｶ", "ｼｬ乱Q", "ｲﾙｶ", "ｹﾂﾒｲｼ", "ﾓｰﾆﾝｸﾞ娘｡",
    // Mixed with ASCII, full-width letters, signs
    "Mr.Children 名もなき詩", "B'z 愛のままにわがままに", "L'Arc～en～Ciel", "GLAY 誘惑", "X JAPAN 紅",
    "SMAP 夜空ノムコウ", "AKB48 ヘビーローテーション", "YOASOBI 夜に駆ける", "DREAMS COME TRUE 未来予想図",
    "ZARD 負けないで", "Perfume ポリリズム", "LiSA 紅蓮華", "King Gnu 白日", "Superfly 愛をこめて花束を",
    "Official髭男dism", "ＧＬＡＹ", "Ｘ", "ＫＥＹＴＡＬＫ", "ラブ♪", "「君」", "『夢』", "ＳＭＡＰ×ＳＭＡＰ",
};

// Names written in full-width letters and digits, as Japanese taggers often
// write Latin names: runs of them, with blanks (ASCII or ideographic),
// full-width punctuation or kanji between. Latin-1 reads their bytes as a low
// quote before each letter (‚w ‚i‚`‚o‚`‚m for Ｘ ＪＡＰＡＮ).
const char* const kFullWidthNames[] = {
    // Letters and digits in runs
    "ＡＫＢ４８", "ＹＯＡＳＯＢＩ", "ＵＡ", "ＭＡＸ", "ＡＩ", "Ｖ６", "ＴＲＦ", "ＨＹＤＥ", "ＴＵＢＥ", "ＭＩＳＩＡ",
    "ＳＰＹＡＩＲ", "ＥＸＩＬＥ", "ＰＵＦＦＹ", "ＤＥＰＡＰＥＰＥ", "ＢｏＡ", "ＬｉＳＡ", "Ｃｏｃｃｏ", "ｍｉｗａ",
    "ｇｌｏｂｅ", "ＵＶＥＲｗｏｒｌｄ", "ＭＯＮＧＯＬ８００", "１９８４", "ＣＤ２",
    // With blanks, ASCII or ideographic
    "Ｘ ＪＡＰＡＮ", "Ｘ　ＪＡＰＡＮ", "ＧＬＡＹ ＨＯＷＥＶＥＲ", "Ｔｈｅ　Ｂｅａｔｌｅｓ", "ＤＡ　ＰＵＭＰ",
    "ＴＭ　ＮＥＴＷＯＲＫ", "ＳＥＫＡＩ　ＮＯ　ＯＷＡＲＩ", "ＪＵＤＹ　ＡＮＤ　ＭＡＲＹ", "ＳＵＰＥＲ　ＢＥＡＶＥＲ",
    "Ｌｅ　Ｃｏｕｃｏｕｃｏｕ", "Ｄｉｓｃ　１",
    // With full-width punctuation
    "ｂｏｒｎ：ｆｒｅｅ", "ｍ－ｆｌｏ", "Ｂ’ｚ", "ＫＡＴ－ＴＵＮ", "Ｍｒ．Ｃｈｉｌｄｒｅｎ", "Ｎｏ．１", "Ｖｏｌ．２",
    // With kanji
    "２００１年", "第２楽章", "交響曲第５番",
};

// The bytes of a UTF-8 text in a code page iconv knows.
Bytes Encode(const std::string& text, const char* page)
{
    const iconv_t cd = iconv_open(page, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in = text;
    std::string out(text.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return {};
    out.resize(out.size() - outLeft);
    return out;
}

// A song whose only legacy text is its title, in an ID3v2.3 tag.
Bytes SongWithTitle23(std::string_view title)
{
    return mp3::Tag(3, Frame23("TIT2", TextBody(0, title))) + mp3::Frames(3);
}

// A song whose only legacy text is its title, in an ID3v1 trailer.
Bytes SongWithTitle1(std::string_view title)
{
    return mp3::Frames(3) + mp3::Id3v1(title, "", "");
}

// Reads every name, encoded in page, alone in an ID3v2.3 tag and alone in an
// ID3v1 trailer, and expects it back; says how many came back right.
void ReadNamesBack(const char* const* names, size_t count, const char* page, const char* kind)
{
    TempDir dir;
    int right = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = names[i];
        const Bytes bytes = Encode(name, page);
        ASSERT_FALSE(bytes.empty()) << name << " has no " << page << " bytes";
        ASSERT_LE(bytes.size(), 30u) << name << " does not fit an ID3v1 field";
        ASSERT_NE(bytes, name) << name << " reads the same in UTF-8";
        const std::string v23 = AnalyseBytes(dir, SongWithTitle23(bytes)).song->GetTitle();
        const std::string v1 = AnalyseBytes(dir, SongWithTitle1(bytes)).song->GetTitle();
        EXPECT_EQ(v23, name) << "ID3v2.3, " << page;
        EXPECT_EQ(v1, name) << "ID3v1, " << page;
        right += (v23 == name) + (v1 == name);
    }
    std::printf("%s names read right: %d of %zu\n", kind, right, 2 * count);
}

TEST(LegacyText, WesternNamesReadAsLatin1)
{
    EXPECT_GE(std::size(kWesternNames), 100u);
    ReadNamesBack(kWesternNames, std::size(kWesternNames), "WINDOWS-1252", "Western");
}

TEST(LegacyText, JapaneseNamesReadAsCp932)
{
    EXPECT_GE(std::size(kJapaneseNames), 100u);
    ReadNamesBack(kJapaneseNames, std::size(kJapaneseNames), "CP932", "Japanese");
}

TEST(LegacyText, FullWidthNamesReadAsCp932)
{
    ReadNamesBack(kFullWidthNames, std::size(kFullWidthNames), "CP932", "Full-width");
}

// Full-width names are clear on their own: a collection of Western songs,
// which decides the texts its tags leave open (Ø's bytes then read as Ø),
// does not make them Latin-1.
TEST(LegacyText, FullWidthNamesStayJapaneseInAWesternCollection)
{
    TempDir dir;
    for (size_t i = 0; i < std::size(kWesternNames); ++i)
        dir.Write("m/w" + std::to_string(i) + ".mp3", SongWithTitle23(Encode(kWesternNames[i], "WINDOWS-1252")));
    for (size_t i = 0; i < std::size(kFullWidthNames); ++i)
        dir.Write("m/f" + std::to_string(i) + ".mp3", SongWithTitle23(Encode(kFullWidthNames[i], "CP932")));
    dir.Write("m/oslash.mp3", SongWithTitle23("\xD8"));
    CSongList list;
    list.Search(dir.Path() + "/m", nullptr);
    ASSERT_EQ(list.GetCount(), static_cast<int32_t>(std::size(kWesternNames) + std::size(kFullWidthNames) + 1));
    for (CSongInfo* s = list.GetFirst(); s != nullptr; s = list.GetNext()) {
        const std::string name = s->GetFileName();
        if (name == "oslash.mp3") {
            EXPECT_EQ(s->GetTitle(), "Ø");
        } else if (name[0] == 'f') {
            EXPECT_EQ(s->GetTitle(), kFullWidthNames[std::stoul(name.substr(1))]);
        }
    }
}

// Texts whose bytes alone leave the code page open. Ø (0xD8) reads as ﾘ in
// CP932 and X社 (X 0x8E 0xD0) as XŽÐ in Latin-1: neither is clear.
const Bytes kOslash = "\xD8";
const Bytes kXSha = "X\x8E\xD0";

TEST(LegacyText, AmbiguousTextsFollowTheRestOfTheTag)
{
    const Bytes sigurRos = Encode("Sigur Rós", "WINDOWS-1252");
    const Bytes shiina = Encode("椎名林檎", "CP932");
    const struct {
        const char* name;
        Bytes frames; // of an ID3v2.3 tag
        Bytes id3v1;  // title, artist, album of a trailer, when the tag is empty
        std::string title;
    } cases[] = {
        {"alone, CP932 is the guess", Frame23("TIT2", TextBody(0, kOslash)), "", "ﾘ"},
        {"beside a clear Latin-1 text", Frame23("TIT2", TextBody(0, kOslash)) + Frame23("TPE1", TextBody(0, sigurRos)),
         "", "Ø"},
        {"beside a clear CP932 text", Frame23("TIT2", TextBody(0, kXSha)) + Frame23("TPE1", TextBody(0, shiina)), "",
         "X社"},
        {"alone, Latin-1 is the guess", Frame23("TIT2", TextBody(0, kXSha)), "", "XŽÐ"},
        {"UTF-16 and ASCII texts tell nothing",
         Frame23("TIT2", TextBody(0, kOslash)) + Frame23("TPE1", TextBody(1, mp3::Utf16(u"Sigur Rós", false, true)))
             + Frame23("TALB", TextBody(0, "Takk")),
         "", "ﾘ"},
        {"a later frame's text stays",
         Frame23("TIT2", TextBody(0, kOslash)) + Frame23("TPE1", TextBody(0, sigurRos))
             + Frame23("TIT2", TextBody(1, mp3::Utf16(u"Glósóli", false, true))),
         "", "Glósóli"},
        {"ID3v1 beside a clear Latin-1 text", "", mp3::Id3v1(kOslash, sigurRos, ""), "Ø"},
        {"ID3v1 beside a clear CP932 text", "", mp3::Id3v1(kXSha, shiina, ""), "X社"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const Bytes song = c.id3v1.empty() ? mp3::Tag(3, c.frames) + mp3::Frames(3) : mp3::Frames(3) + c.id3v1;
        EXPECT_EQ(AnalyseBytes(dir, song).song->GetTitle(), c.title) << c.name;
    }
}

// Songs whose every text is clear in one code page, and one song whose only
// legacy text is open: the collection decides it.
TEST(LegacyText, TheCollectionDecidesWhatTagsLeaveOpen)
{
    const auto song = [](const Bytes& title, const Bytes& artist) {
        return mp3::Tag(3, Frame23("TIT2", TextBody(0, title)) + Frame23("TPE1", TextBody(0, artist))) + mp3::Frames(3);
    };
    const auto western = [&](const std::string& title, const std::string& artist) {
        return song(Encode(title, "WINDOWS-1252"), Encode(artist, "WINDOWS-1252"));
    };
    const auto japanese = [&](const std::string& title, const std::string& artist) {
        return song(Encode(title, "CP932"), Encode(artist, "CP932"));
    };
    const struct {
        const char* name;
        std::vector<Bytes> clearSongs;
        std::string oslash; // how Ø's bytes read
        std::string xSha;   // how X社's bytes read
    } cases[] = {
        {"Western", {western("Hoppípolla", "Sigur Rós"), western("Jóga", "Björk")}, "Ø", "XŽÐ"},
        {"Japanese", {japanese("丸の内サディスティック", "椎名林檎"), japanese("夜に駆ける", "ＹＯＡＳＯＢＩ")}, "ﾘ", "X社"},
        // One of each: no lean, each text keeps its guess.
        {"even", {western("Jóga", "Björk"), japanese("夜に駆ける", "ＹＯＡＳＯＢＩ")}, "ﾘ", "XŽÐ"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (size_t i = 0; i < c.clearSongs.size(); ++i)
            dir.Write("m/" + std::to_string(i) + ".mp3", c.clearSongs[i]);
        dir.Write("m/oslash.mp3", mp3::Tag(3, Frame23("TIT2", TextBody(0, kOslash))) + mp3::Frames(3));
        dir.Write("m/xsha.mp3", mp3::Frames(3) + mp3::Id3v1(kXSha, "", ""));
        // Every text of the record is settled so, the album artist too.
        dir.Write("m/oslash-aa.mp3", mp3::Tag(3, Frame23("TPE2", TextBody(0, kOslash))) + mp3::Frames(3));
        for (const int inFlight : {1, kReadsInFlight}) {
            CSongList list;
            list.SetReadsInFlight(inFlight, true);
            list.Search(dir.Path() + "/m", nullptr);
            ASSERT_EQ(list.GetCount(), static_cast<int32_t>(c.clearSongs.size() + 3)) << c.name;
            for (CSongInfo* s = list.GetFirst(); s != nullptr; s = list.GetNext()) {
                if (s->GetFileName() == "oslash.mp3") {
                    EXPECT_EQ(s->GetTitle(), c.oslash) << c.name;
                } else if (s->GetFileName() == "oslash-aa.mp3") {
                    EXPECT_EQ(s->GetAlbumArtist(), c.oslash) << c.name;
                } else if (s->GetFileName() == "xsha.mp3") {
                    EXPECT_EQ(s->GetTitle(), c.xSha) << c.name;
                }
            }
        }
    }
}

} // namespace
