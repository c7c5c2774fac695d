/*
 * Describes a song as a table of named fields, each row pairing a name and a JSON key with the
 * function that reads the value from a CSongInfo. Callers take rows from the table, whole, in JSON
 * order or by name, and FieldText then calls the one reader that suits the row's kind. The helpers
 * at the end supply values that the song record does not hold ready-made: the file name's stem and
 * times as text.
 */
#include "songs/SongFields.h"

#include "songs/CSongInfo.h"
#include "songs/SongFormat.h"

#include <algorithm>
#include <ctime>

namespace {

using enum FieldKind;
using enum TemplateRule;

// A new field is one row here. Its JSON key takes the next free rank, so the
// keys scripts already read keep their places.
const SongField kFields[] = {
    {"path", "path", 1, Text, [](const CSongInfo& s) { return s.GetFilePath(); }, nullptr, false, None},
    {"size", "size", 2, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetFileSize(); }, false, None},
    {"title", "title", 3, Text, [](const CSongInfo& s) { return s.GetTitle(); }, nullptr, true, OrFileStem},
    {"artist", "artist", 4, Text, [](const CSongInfo& s) { return s.GetArtist(); }, nullptr, true, OrOther},
    {"album", "album", 5, Text, [](const CSongInfo& s) { return s.GetAlbum(); }, nullptr, true, OrOther},
    {"genre", "genre", 6, Text, [](const CSongInfo& s) { return s.GetGenre(); }, nullptr, true, OrOther},
    {"year", "year", 14, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetYear(); }, true, Padded},
    {"track", "track", 12, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetTrack(); }, false, Padded},
    {"disc", "disc", 13, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetDisc(); }, false, Padded},
    {"name", "", 0, Text, [](const CSongInfo& s) { return FileStem(s); }, nullptr, false, Plain},
    {"bitrate", "bitrate", 7, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetBitrate(); }, false,
     None},
    {"sampleRate", "sampleRate", 8, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetSampleRate(); },
     false, None},
    {"duration", "duration", 9, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetDuration(); }, false,
     None},
    {"flags", "flags", 10, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetFlags(); }, false, None},
    {"format", "format", 11, Text, [](const CSongInfo& s) { return std::string(FormatName(s.GetFormat())); }, nullptr,
     false, None},
    {"albumartist", "albumArtist", 15, Text, [](const CSongInfo& s) { return s.GetAlbumArtist(); }, nullptr, true,
     OrArtist},
    {"compilation", "compilation", 16, Flag, nullptr,
     [](const CSongInfo& s) -> uint64_t { return s.IsCompilation() ? 1 : 0; }, false, None},
    {"titleSort", "titleSort", 17, Text, [](const CSongInfo& s) { return s.GetTitleSort(); }, nullptr, false, None},
    {"artistSort", "artistSort", 18, Text, [](const CSongInfo& s) { return s.GetArtistSort(); }, nullptr, false, None},
    {"albumSort", "albumSort", 19, Text, [](const CSongInfo& s) { return s.GetAlbumSort(); }, nullptr, false, None},
    {"albumArtistSort", "albumArtistSort", 20, Text, [](const CSongInfo& s) { return s.GetAlbumArtistSort(); },
     nullptr, false, None},
    {"rating", "rating", 21, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetRating(); }, true,
     Padded},
    {"playCount", "playCount", 22, Number, nullptr, [](const CSongInfo& s) -> uint64_t { return s.GetPlayCount(); },
     false, None},
    {"lastPlayed", "lastPlayed", 23, Text, [](const CSongInfo& s) { return LocalTimeText(s.GetLastPlayed()); },
     nullptr, false, None},
    {"dateAdded", "dateAdded", 24, Text, [](const CSongInfo& s) { return LocalTimeText(s.GetDateAdded()); }, nullptr,
     false, None},
    {"playlists", "playlists", 25, List, nullptr, nullptr, false, None,
     [](const CSongInfo& s) -> const SharedTexts& { return s.GetPlaylists(); }},
};

} // namespace

// The span views the static table, so it and pointers to its rows stay good for the whole run.
std::span<const SongField> SongFields()
{
    return kFields;
}

const std::vector<const SongField*>& JsonFields()
{
    // Built once, on the first call; the language makes other threads wait for a local static's
    // initialisation, so callers need no lock.
    static const std::vector<const SongField*> fields = [] {
        std::vector<const SongField*> keyed;
        // By reference, because the address is kept: a pointer to a loop copy would dangle. The
        // "name" row has no key and is left out.
        for (const SongField& field : kFields)
            if (!field.jsonKey.empty())
                keyed.push_back(&field);
        // The rank decides, not the row: year is the seventh row but has rank 14, so its key
        // follows disc's 13. The ranks of keyed rows differ, so the order is fixed though this
        // sort is not stable.
        std::ranges::sort(keyed, {}, &SongField::jsonRank);
        return keyed;
    }();
    return fields;
}

const SongField* FindSongField(std::string_view name)
{
    // The match is exact, case included: "albumartist" finds its row, while the JSON spelling
    // "albumArtist" finds none.
    const auto found = std::ranges::find(kFields, name, &SongField::name);
    return found == std::end(kFields) ? nullptr : &*found;
}

std::string FieldText(const SongField& field, const CSongInfo& song)
{
    // The kind must be settled before a reader is called, since a row leaves the readers of other
    // kinds null.
    if (field.kind == Text)
        return field.text(song);
    // Flags part from numbers here, or a flag of 0 would come out empty instead of "false".
    if (field.kind == Flag)
        return field.number(song) != 0 ? "true" : "false";
    if (field.kind == List) {
        std::string out;
        for (const std::string& item : field.list(song))
            out += (out.empty() ? "" : ", ") + item;
        return out;
    }
    // Whatever is left is a Number. A play count of 0 gives empty text too, just as an unknown
    // year does.
    const uint64_t number = field.number(song);
    return number == 0 ? std::string() : std::to_string(number);
}

std::string FileStem(const CSongInfo& song)
{
    // Only a song extension is cut: "a.b.mp3" gives "a.b", while a name with any other ending
    // stays whole.
    const std::string name = song.GetFileName();
    return name.substr(0, name.size() - SongExtension(name).size());
}

std::string LocalTimeText(int64_t seconds)
{
    if (seconds == 0)
        return {};
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The pattern needs 19 characters and the closing null for a four-digit year; strftime gives 0
    // if a text does not fit.
    char text[32];
    // localtime_r fills the caller's own struct, where localtime would share one between threads.
    // A time that cannot be converted gives "", like an unknown one.
    if (::localtime_r(&time, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return {};
    return text;
}
