// The table of commands: sound in itself, and every command in it reaches
// the usage, --help, the checks of options and operands, the completion and
// the man page as built, each with its own options and no other.
#include "CliRun.h"
#include "cli/CliArgs.h"
#include "cli/CommandTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {


// Building a Names drops repeats, so comparing its size with the command's own list shows whether
// an option is named twice.
Names OptionsOf(const CliCommand& command)
{
    return Names(command.options.begin(), command.options.end());
}

// Every option some command takes.
Names EveryOption()
{
    Names options;
    // merge moves over the names not yet held, so an option shared by several commands ends up
    // here once.
    for (const CliCommand& command : CliCommands())
        options.merge(OptionsOf(command));
    return options;
}

// The options a help text lists under "オプション:".
Names HelpedOptions(const std::string& help)
{
    Names options;
    const size_t start = help.find("\nオプション:\n");
    if (start == std::string::npos)
        return options;
    // The section runs to the next blank line. With none left, find gives npos and substr clamps
    // the huge count to the end of the text. Searching from start + 1 steps past the heading's own
    // newline.
    const std::string part = help.substr(start, help.find("\n\n", start + 1) - start);
    // Exactly two spaces must stand before the dashes, so an option mentioned within a description
    // or on a deeper indented line isn't counted. Only the newline in front is consumed, which
    // leaves the next line's newline for the next match.
    const std::regex line(R"(\n  (--[a-z-]+))");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), line); it != std::sregex_iterator(); ++it)
        options.insert((*it)[1]);
    return options;
}

// Whether text has the line "  NAME   " and the first line of the command's help.
bool ListsCommand(const std::string& text, const CliCommand& command)
{
    // The space after the name keeps a command "list" from matching a line for "listing".
    const std::string lead = "\n  " + std::string(command.name) + " ";
    // The newline is kept, so the whole line has to agree and not just its beginning. Help without
    // a newline would give npos + 1 = 0 and an empty string that matches anywhere; TableIsSound
    // requires the closing newline that rules this out.
    const std::string first(command.help.substr(0, command.help.find('\n') + 1));
    // The name may also start a line elsewhere in the text, so a hit with other words after it
    // only moves the search on.
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        const size_t begin = text.find_first_not_of(' ', at + lead.size());
        if (begin != std::string::npos && text.compare(begin, first.size(), first) == 0)
            return true;
    }
    return false;
}

// The first match of pattern's group in text, "" for none.
std::string Match(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// The other tests lean on what is checked here, such as names that can be put into a regex
// unescaped because they are only a-z.
TEST(CliCommands, TableIsSound)
{
    Names names;
    for (const CliCommand& command : CliCommands()) {
        const std::string name(command.name);
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z]+"))) << name;
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        // Comparing addresses demands the table's own entry; for a repeated name, one of the two
        // entries would fail here.
        EXPECT_EQ(FindCliCommand(name), &command) << name;
        EXPECT_NE(command.run, nullptr) << name;
        EXPECT_TRUE(command.help.ends_with("\n")) << name;
        EXPECT_TRUE(command.synopsis.empty() || command.synopsis.ends_with("\n")) << name;
        EXPECT_EQ(OptionsOf(command).size(), command.options.size()) << name << " names an option twice";
        // --device stands for ROOT, and the usage says which it takes.
        EXPECT_EQ(command.root, Takes(command, "--device")) << name;
        EXPECT_EQ(command.root, command.synopsis.find("(--device | ROOT)") != std::string::npos) << name;
        EXPECT_EQ(command.destination, command.synopsis.find("DEST") != std::string::npos) << name;
        for (std::string_view option : command.options)
            EXPECT_TRUE(std::regex_search(std::string(command.synopsis), std::regex(std::string(option) + "[ \\]]")))
                << name << " " << option;
    }
    EXPECT_EQ(FindCliCommand("help"), nullptr);
}

TEST(CliCommands, EachTakesItsOwnOptionsAndOperands)
{
    // A value each option that takes one accepts.
    const std::map<std::string, std::string> values = {{"--only", "title=x*"}, {"--by", "genre"}, {"--template", "{title}"}};
    for (const CliCommand& command : CliCommands()) {
        const std::string name(command.name);
        std::vector<std::string> operands;
        if (command.root)
            operands.push_back("/r");
        if (command.destination)
            operands.push_back("/d");
        std::vector<std::string> args = {name};
        args.insert(args.end(), operands.begin(), operands.end());
        CliOptions options;
        ASSERT_EQ(ParseArguments(args, options), "") << name;
        EXPECT_EQ(options.command, name);
        EXPECT_EQ(options.root, command.root ? "/r" : "") << name;
        EXPECT_EQ(options.destination, command.destination ? "/d" : "") << name;

        for (const std::string& option : EveryOption()) {
            // An option missing from values is passed bare, so a new one that takes a value needs
            // an entry there. For a command with both operands, --by gives {name, --by, genre, /r,
            // /d}, while --device gives {name, --device, /d}.
            std::vector<std::string> given = {name, option};
            if (values.contains(option))
                given.push_back(values.at(option));
            // --device takes ROOT's place.
            given.insert(given.end(), operands.begin() + (option == "--device" && command.root ? 1 : 0), operands.end());
            // Operands are complete apart from ROOT under --device, so the option alone decides
            // the result. An unknown one must be reported by name even when a value follows it.
            const std::string error = ParseArguments(given, options);
            if (Takes(command, option))
                EXPECT_EQ(error, "") << name << " " << option;
            else
                EXPECT_EQ(error, "不明なオプション: " + option) << name;
        }

        std::vector<std::string> more = args;
        more.push_back("/extra");
        EXPECT_EQ(ParseArguments(more, options), "余分な引数: /extra") << name;
        if (!operands.empty()) {
            // Dropping the last argument leaves {name, /r} for a command with both operands and
            // {name} for one with a single operand. Without operands it would drop the name
            // itself, hence the condition.
            std::vector<std::string> fewer(args.begin(), args.end() - 1);
            EXPECT_TRUE(ParseArguments(fewer, options).ends_with("を指定してください")) << name;
        }
        ASSERT_EQ(ParseArguments({name, "--help"}, options), "") << name;
        EXPECT_EQ(options.command, "help");
        EXPECT_EQ(options.helpTopic, name);
    }
}

TEST(CliCommands, EachReachesUsageHelpCompletionAndManPage)
{
    const std::string usage = UsageText();
    const std::string all = HelpText("");
    EXPECT_EQ(HelpedOptions(all), EveryOption());
    const std::string completion = ReadAll(MERROWBY_GENERATED_DATA "/merrowby-cli.bash-completion");
    const std::string manual = ReadAll(MERROWBY_GENERATED_DATA "/merrowby-cli.1");
    // Stops here once if a generated file reads as empty, instead of failing again for each
    // command.
    ASSERT_FALSE(completion.empty() || manual.empty());

    Names names, withoutOperands;
    for (const CliCommand& command : CliCommands()) {
        const std::string name(command.name);
        names.insert(name);
        // Collects the conditions in the spelling the completion script uses, to compare with its
        // test before _filedir at the end.
        if (!command.root && !command.destination)
            withoutOperands.insert("$command == " + name);
        EXPECT_TRUE(std::regex_search(usage, std::regex("\n  merrowby-cli " + name + "[ \n]"))) << name;
        const std::string help = HelpText(name);
        EXPECT_TRUE(help.starts_with(usage)) << name;
        EXPECT_TRUE(ListsCommand(help, command)) << name;
        EXPECT_TRUE(ListsCommand(all, command)) << name;
        EXPECT_EQ(HelpedOptions(help), OptionsOf(command)) << name;

        // A script line such as "NAME) options='--by --help' ;;" yields "--by --help", which is
        // split into a set so that order doesn't matter.
        Names completed = Split(Match(completion, "\n *" + name + R"(\) options='([^']*)' ;;)"), " ");
        // --help is completed after each command but isn't among the table's options, so it must
        // be present once and is taken out before the comparison.
        EXPECT_EQ(completed.erase("--help"), 1u) << name;
        EXPECT_EQ(completed, OptionsOf(command)) << name;

        EXPECT_NE(manual.find("\n.B merrowby\\-cli " + name + "\n"), std::string::npos) << "man page synopsis: " << name;
        EXPECT_NE(manual.find("\n.TP\n.B " + name + "\n"), std::string::npos) << "man page command: " << name;
    }
    // Set equality works both ways: a command missing from the script fails, and so does one the
    // table no longer has.
    EXPECT_EQ(Split(Match(completion, R"(compgen -W '([^']*) --help --version')"), " "), names);
    // The first branch of the case over the typed words must hold all the names on one line, as in
    // "a | b)", from which "a | b" is captured and split.
    EXPECT_EQ(Split(Match(completion, R"(case \$\{words\[i\]\} in\n *([^)\n]*)\))"), " | "), names);
    // No folder is offered after a command that takes none.
    EXPECT_EQ(Split(Match(completion, R"(\[\[ (.*) \]\] \|\| _filedir -d)"), " || "), withoutOperands);
}

} // namespace
