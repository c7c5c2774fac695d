#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CSongInfo;
class SharedTexts;

// What a song field holds, and so how it is written and matched. A flag's
// number is 0 or 1, written as false or true. A list is texts, written as a
// JSON array.
enum class FieldKind { Text, Number, Flag, List };

// What {field} in a backup's path template gives.
enum class TemplateRule {
    None, // not taken by templates
    Plain, // the text as it is
    OrFileStem, // the text; an empty one gives the file name without its extension
    OrOther, // the text; a blank one gives "その他", as the groups call a song without one
    OrArtist, // the text; a blank one gives the artist, as OrOther gives it
    Padded, // the number, zero-padded to a width on request; unknown (0) gives nothing
};

// One fact of a song as merrowby-cli and the backup's templates know it. Every
// use of a field (--only, {field} in a template, scan --json, --help, the man
// page, the bash completion) is derived from the table of these.
struct SongField {
    std::string_view name; // as the user types it after --only and in a template's braces
    std::string_view jsonKey; // in scan --json; "" for none
    int jsonRank; // where the key stands in each song's object, 1 first; 0 for none
    FieldKind kind;
    std::string (*text)(const CSongInfo&); // with FieldKind::Text
    uint64_t (*number)(const CSongInfo&); // with FieldKind::Number and FieldKind::Flag
    bool only; // --only FIELD=PATTERN takes it
    TemplateRule inTemplate;
    const SharedTexts& (*list)(const CSongInfo&) = nullptr; // with FieldKind::List
};

// Every field, in the order the lists people read give them (--help, the man
// page, the completion).
std::span<const SongField> SongFields();
// The fields that have a JSON key, in the order of the keys.
const std::vector<const SongField*>& JsonFields();
// The field of that name, or nullptr.
const SongField* FindSongField(std::string_view name);

// A field's value as text: a number in decimal, an unknown (0) one empty; a
// flag true or false; a list its texts joined by ", ".
std::string FieldText(const SongField& field, const CSongInfo& song);
// The song's file name without its extension.
std::string FileStem(const CSongInfo& song);
// A time in seconds since 1970 as ISO 8601 local time
// ("2024-05-01T21:30:00"); 0 gives "".
std::string LocalTimeText(int64_t seconds);
