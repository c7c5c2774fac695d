// Fills the song field lists into merrowby-cli's man page and bash completion
// at build time, from the same table --only, the templates and scan --json
// use, and the completion's commands, their options and which take no
// operand from the table of commands, so the documents cannot fall behind
// the program. A list of several lines keeps the indentation of its token's
// line.
// Usage: fill_field_lists IN OUT
#include "cli/CommandTable.h"
#include "songs/SongFields.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace {

struct ListItem {
    std::string word;
    std::string note; // roff lines after the word, "" for none
};

// A roff list of bold words ending a sentence: "a, b and c." with conjunction.
std::string RoffList(const std::vector<ListItem>& items, const std::string& conjunction)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        const bool last = i + 1 == items.size();
        const std::string after = last ? "." : i + 2 == items.size() ? "" : ",";
        if (last && i > 0)
            out += conjunction + "\n";
        if (!items[i].note.empty())
            out += ".B " + items[i].word + "\n" + items[i].note + after;
        else if (after.empty())
            out += ".B " + items[i].word;
        else
            out += ".BR " + items[i].word + " " + after;
        if (!last)
            out += "\n";
    }
    return out;
}

// What the man page says of a JSON value beyond its key.
const std::map<std::string_view, std::string> kJsonNotes = {
    {"format", ".RB ( mp3 ,\n.BR aac ,\n.B alac\nor\n.B unknown\nwhen no audio could be read)"},
    {"year", "(0 when unknown)"},
    {"compilation", "(true or false)"},
    {"rating", "(0 to 5 stars, from the iPod's database)"},
    {"lastPlayed", "(ISO 8601 local time, or empty)"},
    {"dateAdded", "(ISO 8601 local time, or empty)"},
    {"playlists", "(the names of the iPod playlists that hold the song, in the database's order)"},
};

// The words the completion offers after --only: "title= artist= ...".
std::string CompletionOnlyFields()
{
    std::string out;
    for (const SongField& field : SongFields())
        if (field.only)
            out += (out.empty() ? "" : " ") + std::string(field.name) + "=";
    return out;
}

// The commands, joined by separator: "device scan ..." or "device | scan | ...".
std::string CompletionCommands(const std::string& separator)
{
    std::string out;
    for (const CliCommand& command : CliCommands())
        out += (out.empty() ? "" : separator) + std::string(command.name);
    return out;
}

// One case arm per command, setting the options the completion offers after it.
std::string CompletionOptions()
{
    std::string out;
    for (const CliCommand& command : CliCommands()) {
        std::string options;
        for (std::string_view option : command.options)
            options += std::string(option) + " ";
        out += (out.empty() ? "" : "\n") + std::string(command.name) + ") options='" + options + "--help' ;;";
    }
    return out;
}

// The test for a command that takes no operand, after which no folder is
// offered: "$command == device || ...".
std::string CompletionWithoutOperands()
{
    std::string out;
    for (const CliCommand& command : CliCommands())
        if (!command.root && !command.destination)
            out += (out.empty() ? "$command == " : " || $command == ") + std::string(command.name);
    return out;
}

std::string TemplateFields(TemplateRule rule)
{
    std::string out;
    for (const SongField& field : SongFields())
        if (field.inTemplate == rule)
            out += (out.empty() ? ".B {" : "\n.TQ\n.B {") + std::string(field.name) + "}";
    return out;
}

std::map<std::string, std::string> Lists()
{
    std::vector<ListItem> only;
    for (const SongField& field : SongFields())
        if (field.only)
            only.push_back({std::string(field.name), ""});
    std::vector<ListItem> json;
    for (const SongField* field : JsonFields()) {
        const auto note = kJsonNotes.find(field->jsonKey);
        json.push_back({std::string(field->jsonKey), note == kJsonNotes.end() ? "" : note->second});
    }
    return {
        {"@man:only-fields@", RoffList(only, "or")},
        {"@man:json-keys@", RoffList(json, "and")},
        {"@man:template-fields:or-file-stem@", TemplateFields(TemplateRule::OrFileStem)},
        {"@man:template-fields:or-other@", TemplateFields(TemplateRule::OrOther)},
        {"@man:template-fields:or-artist@", TemplateFields(TemplateRule::OrArtist)},
        {"@man:template-fields:padded@", TemplateFields(TemplateRule::Padded)},
        {"@man:template-fields:plain@", TemplateFields(TemplateRule::Plain)},
        {"@completion:only-fields@", CompletionOnlyFields()},
        {"@completion:commands@", CompletionCommands(" ")},
        {"@completion:command-patterns@", CompletionCommands(" | ")},
        {"@completion:command-options@", CompletionOptions()},
        {"@completion:without-operands@", CompletionWithoutOperands()},
    };
}

// The blanks that begin the line of text holding at, up to at; "" when
// something else stands before at on its line.
std::string LineIndent(const std::string& text, size_t at)
{
    const size_t newline = text.rfind('\n', at);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string before = text.substr(begin, at - begin);
    return before.find_first_not_of(" \t") == std::string::npos ? before : "";
}

// list with indent after each line break.
std::string Indented(const std::string& list, const std::string& indent)
{
    std::string out;
    for (const char c : list)
        out += c == '\n' ? "\n" + indent : std::string(1, c);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fill_field_lists IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in) {
        std::fprintf(stderr, "fill_field_lists: cannot read %s\n", argv[1]);
        return 1;
    }
    for (const auto& [token, list] : Lists()) {
        if (list.empty()) {
            std::fprintf(stderr, "fill_field_lists: nothing to fill in for %s\n", token.c_str());
            return 1;
        }
        for (size_t at = text.find(token); at != std::string::npos;) {
            const std::string indented = Indented(list, LineIndent(text, at));
            text.replace(at, token.size(), indented);
            at = text.find(token, at + indented.size());
        }
    }
    for (const char* kind : {"@man:", "@completion:"}) {
        if (const size_t at = text.find(kind); at != std::string::npos) {
            std::fprintf(stderr, "fill_field_lists: %s: unknown list %s\n", argv[1], text.substr(at, 40).c_str());
            return 1;
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "fill_field_lists: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
