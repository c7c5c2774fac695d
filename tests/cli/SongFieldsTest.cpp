// The table of song fields: sound in itself, and every field in it reaches
// every use it is declared for (--only, templates, scan --json, --help, the
// man page and the completion as built), and no other field does.
#include "CliRun.h"
#include "Mp3Builder.h"
#include "TempDir.h"
#include "backup/PathTemplate.h"
#include "cli/CliArgs.h"
#include "cli/SongTable.h"
#include "songs/CSongInfo.h"
#include "songs/SongFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace {


// Checks that the parts of each entry agree with one another, so that code reading a field by its
// kind finds the accessor it needs.
TEST(SongFields, TableIsSound)
{
    Names names, keys;
    std::set<int> ranks;
    for (const SongField& field : SongFields()) {
        const std::string name(field.name);
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z][A-Za-z]*"))) << name;
        // An insert into a set reports false when the value is already there, which is how names,
        // keys and ranks used twice are caught.
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        EXPECT_EQ(field.text != nullptr, field.kind == FieldKind::Text) << name;
        // A flag is read through the same accessor as a number, so both kinds must have it and the
        // other kinds must not.
        EXPECT_EQ(field.number != nullptr, field.kind == FieldKind::Number || field.kind == FieldKind::Flag) << name;
        EXPECT_EQ(field.list != nullptr, field.kind == FieldKind::List) << name;
        // Only numbers are padded, and only numbers are.
        EXPECT_EQ(field.inTemplate == TemplateRule::Padded, field.kind == FieldKind::Number
                                                                  && field.inTemplate != TemplateRule::None)
            << name;
        // Rank 0 stands for a field without a JSON key; a key without a rank, or a rank without a
        // key, fails here.
        EXPECT_EQ(field.jsonKey.empty(), field.jsonRank == 0) << name;
        if (!field.jsonKey.empty()) {
            EXPECT_TRUE(keys.insert(std::string(field.jsonKey)).second) << "key twice: " << field.jsonKey;
            EXPECT_TRUE(ranks.insert(field.jsonRank).second) << "rank twice: " << field.jsonRank;
        }
    }
    // The keys stand 1, 2, ... with no gap.
    ASSERT_FALSE(ranks.empty());
    // The ranks are distinct, so starting at 1 and ending at their count leaves no room for a gap.
    // With 1, 2 and 4 the last would be 4 but the count 3.
    EXPECT_EQ(*ranks.begin(), 1);
    EXPECT_EQ(*ranks.rbegin(), static_cast<int>(ranks.size()));
    EXPECT_EQ(FindSongField("composer"), nullptr);
    ASSERT_NE(FindSongField("year"), nullptr);
    EXPECT_EQ(FindSongField("year")->name, "year");
}

// The text between the first from and the next to after it.
std::string Between(const std::string& text, const std::string& from, const std::string& to)
{
    // Gives an empty string when either marker is missing. The search for the end starts after the
    // whole first marker, so Between("a(b)c", "(", ")") finds 1 and 3 and returns the one
    // character b.
    const size_t start = text.find(from);
    if (start == std::string::npos)
        return "";
    const size_t end = text.find(to, start + from.size());
    return end == std::string::npos ? "" : text.substr(start + from.size(), end - start - from.size());
}

// The bold words of roff lines ".B word" and ".BR word ,".
Names BoldWords(const std::string& roff)
{
    // For ".BR title ," the group stops at the space and gives title. Lines of any other form are
    // passed over.
    Names words;
    std::smatch bold;
    for (const std::string& line : Split(roff, "\n"))
        if (std::regex_match(line, bold, std::regex(R"(\.BR? (\S+).*)")))
            words.insert(bold[1]);
    return words;
}

// Gathers from the table what each use should offer, tries each field on the parsers, then
// compares the sets with the texts people read. A field added to the table but not to one of those
// texts fails here.
TEST(SongFields, EveryFieldReachesItsUsesAndNoOther)
{
    Names only, templated, keys;
    for (const SongField& field : SongFields()) {
        const std::string name(field.name);
        if (field.only)
            only.insert(name);
        if (field.inTemplate != TemplateRule::None)
            templated.insert("{" + name + "}");
        if (!field.jsonKey.empty())
            keys.insert(std::string(field.jsonKey));

        CliOptions options;
        // An empty string from either parser means the argument was accepted, so it must be empty
        // exactly when the table declares that use.
        const std::string onlyError = ParseArguments({"scan", "--only", name + "=x*", "/m"}, options);
        EXPECT_EQ(onlyError.empty(), field.only) << name << ": " << onlyError;
        PathTemplate parsed;
        const std::string templateError = parsed.Parse("{" + name + "}");
        EXPECT_EQ(templateError.empty(), field.inTemplate != TemplateRule::None) << name << ": " << templateError;
        if (field.inTemplate == TemplateRule::Padded) {
            EXPECT_EQ(parsed.Parse("{" + name + ":02}"), "") << name;
        }
    }
    // With an empty set the comparisons below would show little, so the test stops here.
    ASSERT_FALSE(only.empty() || templated.empty() || keys.empty());

    // --help: the fields --only takes, and the template's fields.
    const std::string help = HelpText("backup");
    EXPECT_EQ(Split(Between(help, "FIELD (", ")"), ", "), only);
    Names helped;
    const std::regex braced(R"(\{[a-zA-Z]+\})");
    for (const std::string& line : Split(Between(help, "テンプレート:\n", "  拡張子"), "\n")) {
        if (!line.starts_with("  {"))
            continue;
        // Keeps the column before the next double space, searching from 2 to get past the indent.
        // A field in braces in the description to its right is thus not counted.
        const std::string names = line.substr(0, line.find("  ", 2));
        for (auto it = std::sregex_iterator(names.begin(), names.end(), braced);
             it != std::sregex_iterator(); ++it)
            helped.insert(it->str());
    }
    EXPECT_EQ(helped, templated);

    // The man page and the completion as the build made them.
    const std::string manual = ReadAll(MERROWBY_GENERATED_DATA "/merrowby-cli.1");
    ASSERT_FALSE(manual.empty());
    // The markers are exact pieces of the roff source, line breaks included, so rewording the page
    // around a list means changing them here too.
    EXPECT_EQ(BoldWords(Between(manual, "\n.I FIELD\nis\n", "\n.I PATTERN")), only);
    EXPECT_EQ(BoldWords(Between(manual, "The fields are:\n.RS\n", "\n.RE")), templated);
    // This part of the page may have other bold words, so the keys are looked for one by one and
    // the sets are not compared whole.
    const Names described = BoldWords(Between(manual, "each an object with the keys\n", "\n.B backup\n"));
    for (const std::string& key : keys)
        EXPECT_EQ(described.count(key), 1u) << "man page lacks JSON key " << key;
    const std::string completion = ReadAll(MERROWBY_GENERATED_DATA "/merrowby-cli.bash-completion");
    // The inner call narrows the script to its --only case, the outer one takes the quoted word
    // list from it. Each word there ends in =, as in year=.
    const Names completed = Split(Between(Between(completion, "--only)", ";;"), "-W '", "'"), " ");
    Names onlyWords;
    for (const std::string& name : only)
        onlyWords.insert(name + "=");
    EXPECT_EQ(completed, onlyWords);

    // scan --json: each song has every key.
    TempDir dir;
    CSongInfo song;
    song.SetFilePath(dir.Write("A.mp3", mp3::Song("Lemon", "米津玄師", "STRAY SHEEP", "J-Pop")));
    ASSERT_EQ(song.Analyse(), 1);
    const std::string json = FormatSongJson({&song});
    Names written;
    // A key follows an opening brace or a comma and comes before a colon. The raw string needs its
    // own delimiter, re, because the pattern holds a bracket followed by a quote, which would end
    // a plain one.
    const std::regex key(R"re((?:\{|, )"([A-Za-z]+)": )re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator(); ++it)
        written.insert((*it)[1]);
    // The file was made from a title, artist, album and genre, so the match also requires keys for
    // fields it gives no value to.
    EXPECT_EQ(written, keys) << json;
}

} // namespace
