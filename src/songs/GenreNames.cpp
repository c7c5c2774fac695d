/*
 * Turns genre text, which may be a number, a code or a name, into a readable name. GenreOfText
 * first tries the whole text as one reference, then peels off leading references in parentheses.
 * IsReference has to accept a reference before NameOfReference converts it, and numbers end up as
 * positions in the table, so its entries cannot be reordered or inserted between others. Text that
 * yields no name comes back as it was given.
 */
#include "songs/GenreNames.h"

#include <algorithm>
#include <iterator>

namespace {

// The ID3v1 genre list with the Winamp additions, numbers 0 to 191.
constexpr std::string_view kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative",
    "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta Rap", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock",
    "National Folk", "Swing", "Fast-Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde",
    "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop", "Abstract", "Art Rock", "Baroque", "Bhangra", "Big Beat",
    "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro", "Electroclash", "Emo",
    "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth", "Jam Band", "Krautrock",
    "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk", "Post-Rock", "Psytrance",
    "Shoegaze", "Space Rock", "Trop Rock", "World Music", "Neoclassical", "Audiobook", "Audio Theatre",
    "Neue Deutsche Welle", "Podcast", "Indie Rock", "G-Funk", "Dubstep", "Garage Rock", "Psybient"
};

} // namespace

// A number past the table gives an empty view, which the callers here take as "no name".
std::string_view GenreName(uint32_t number)
{
    return number < std::size(kGenres) ? kGenres[number] : std::string_view();
}

namespace {

// A genre reference: a number of up to three digits, "RX" or "CR".
bool IsReference(std::string_view text)
{
    if (text == "RX" || text == "CR")
        return true;
    // Three digits at most keep the number at 999 or below, so the conversion in NameOfReference
    // cannot overflow.
    return !text.empty() && text.size() <= 3 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The genre a reference names; empty for a number the table does not hold.
std::string_view NameOfReference(std::string_view reference)
{
    if (reference == "RX")
        return "Remix";
    if (reference == "CR")
        return "Cover";
    uint32_t number = 0;
    // Relies on IsReference having let only digits through. Leading zeros do no harm: "017" gives
    // 17, "Rock".
    for (const char c : reference)
        number = number * 10 + static_cast<uint32_t>(c - '0');
    return GenreName(number);
}

} // namespace

std::string GenreOfText(std::string_view text)
{
    if (IsReference(text)) {
        const std::string_view name = NameOfReference(text);
        // A number without a name stays visible as its digits: "999" gives "999".
        return std::string(name.empty() ? text : name);
    }
    // Version 2.3's form: references in parentheses, then an optional
    // refinement.
    std::string_view first;
    size_t at = 0;
    // Stops at "((", which opens a refinement that itself starts with a parenthesis, not another
    // reference.
    while (at < text.size() && text[at] == '(' && text.substr(at, 2) != "((") {
        const size_t close = text.find(')', at);
        // One unclosed or unknown group makes the whole text literal, even after valid references:
        // "(17)(live)" comes back unchanged.
        if (close == std::string_view::npos || !IsReference(text.substr(at + 1, close - at - 1)))
            return std::string(text);
        // The first reference that has a name wins. In "(200)(17)" the number 200 is past the
        // table and leaves first empty, so 17 supplies "Rock".
        if (first.empty())
            first = NameOfReference(text.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    std::string_view refinement = text.substr(at);
    // The doubled parenthesis is an escape for a single one: "(17)((live)" leaves "((live)", which
    // becomes "(live)".
    if (refinement.starts_with("(("))
        refinement.remove_prefix(1);
    // A refinement outranks the references before it, so "(17)Surf" gives "Surf". Plain text such
    // as "Surf" also ends here, because the loop never moved past its start.
    if (!refinement.empty())
        return std::string(refinement);
    // With references alone, "(17)" gives "Rock", while "(200)" has no name and is returned with
    // its parentheses. Empty text stays empty.
    return std::string(first.empty() ? text : first);
}
