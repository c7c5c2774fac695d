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

} // namespace
