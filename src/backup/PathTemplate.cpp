/*
 * Parse splits a template at each '/' into parts, and each part into pieces that are either
 * literal text or a field. Expand then fills the parts for one song: FieldText gives each piece
 * its text, PartText joins them without stranded separators, and FitName and VisibleName make the
 * result a name. Expand changes nothing in the template, so one sound Parse serves many songs.
 * After a failed Parse there are no parts, and Expand gives no names.
 */
#include "backup/PathTemplate.h"

#include "backup/SafeNames.h"
#include "platform/TextCodec.h"
#include "songs/CSongInfo.h"
#include "songs/SongFields.h"

namespace {

// Widths beyond this pad nothing a track, disc or year could need.
constexpr size_t kMaxWidth = 20;
// What a field of only blanks gives when its rule is OrOther, as the groups
// call a song without one.
constexpr char kOther[] = "その他";

// text without the blanks, '-', '_' and '.' at its start (fromStart) or end.
std::string DropSeparators(std::string_view text, bool fromStart)
{
    // Sets length to the bytes to remove: 3 for an ideographic space, 1 for the others.
    const auto separatorAt = [&](size_t at, size_t& length) {
        if (IsBlankAt(text, at, length))
            return true;
        length = 1;
        return text[at] == '-' || text[at] == '_' || text[at] == '.';
    };
    size_t length = 0;
    if (fromStart) {
        while (!text.empty() && separatorAt(0, length))
            text.remove_prefix(length);
    } else {
        // The ideographic space is the only separator longer than a byte.
        while (!text.empty()) {
            // Tested as three bytes first, since the last byte alone would not be known as a
            // blank.
            if (text.size() >= 3 && text.substr(text.size() - 3) == "\xE3\x80\x80")
                text.remove_suffix(3);
            else if (separatorAt(text.size() - 1, length))
                text.remove_suffix(1);
            else
                break;
        }
    }
    return std::string(text);
}

// Trimmed, cut to the name limit with room for suffixBytes, and trimmed
// again in case the cut left a blank.
std::string FitName(std::string_view text, size_t suffixBytes, bool windowsNames)
{
    return std::string(TrimBlanks(CutName(TrimBlanks(text), suffixBytes, windowsNames)));
}

// Zero means the tag is missing and gives "", which lets PartText drop the separators beside it.
// The width is a minimum: 7 at width 2 gives "07", 123 stays "123".
std::string Padded(uint64_t number, size_t width)
{
    if (number == 0)
        return "";
    std::string text = std::to_string(number);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

} // namespace

std::string PathTemplate::Parse(std::string_view text, std::string_view subject)
{
    // Cleared before anything can fail, and filled again only once the whole text is sound, so an
    // error never leaves an older or half-read template behind.
    m_parts.clear();
    m_text.clear();
    if (text.empty())
        return std::string(subject) + "の値がありません";
    std::vector<std::vector<Piece>> parts(1);
    std::string literal; // the literal text of the part in hand
    const auto endLiteral = [&] {
        if (!literal.empty())
            parts.back().push_back({std::move(literal), nullptr, 0});
        literal.clear();
    };
    // Runs at each '/' and once at the end, so a leading, trailing or doubled '/' is refused as an
    // empty name. The tests come before endLiteral, which empties literal. "." and ".." are
    // refused only as a whole part; a field that comes out empty is left to Expand.
    const auto endPart = [&]() -> std::string {
        const std::vector<Piece>& part = parts.back();
        if (part.empty() && literal.empty())
            return std::string(subject) + "に空のフォルダ名があります: " + std::string(text);
        if (part.empty() && (literal == "." || literal == ".."))
            return std::string(subject) + "に " + literal + " は使えません: " + std::string(text);
        endLiteral();
        return "";
    };
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '/') {
            if (std::string error = endPart(); !error.empty())
                return error;
            parts.emplace_back();
        } else if (c == '}') {
            return std::string(subject) + "の } に対応する { がありません: " + std::string(text);
        } else if (c != '{') {
            literal += c;
        } else {
            const size_t close = text.find('}', at);
            if (close == std::string_view::npos)
                return std::string(subject) + "の { が閉じていません: " + std::string(text);
            const std::string_view inside = text.substr(at + 1, close - at - 1);
            const std::string_view name = inside.substr(0, inside.find(':'));
            Piece piece;
            piece.field = FindSongField(name);
            if (piece.field == nullptr || piece.field->inTemplate == TemplateRule::None)
                return std::string(subject) + "の項目が不明です: {" + std::string(inside) + "}";
            if (name.size() < inside.size()) {
                // ":02" (or ":2"), on a number field only.
                const std::string_view width = inside.substr(name.size() + 1);
                const bool number = piece.field->inTemplate == TemplateRule::Padded;
                // Three digits at most keep std::stoul from throwing; zero and widths above
                // kMaxWidth are refused below.
                bool digits = !width.empty() && width.size() <= 3;
                for (const char d : width)
                    digits = digits && d >= '0' && d <= '9';
                if (digits)
                    piece.width = std::stoul(std::string(width));
                if (!number || !digits || piece.width == 0 || piece.width > kMaxWidth)
                    return std::string(subject) + "の桁数が不正です: {" + std::string(inside) + "}";
            }
            endLiteral();
            parts.back().push_back(std::move(piece));
            // The loop's own step then passes the '}', which would otherwise be reported as one
            // without a '{'.
            at = close;
        }
    }
    if (std::string error = endPart(); !error.empty())
        return error;
    m_parts = std::move(parts);
    m_text = text;
    return "";
}

// A text of blanks alone counts as missing for OrOther and OrArtist, but not for OrFileStem, where
// it is returned as it stands. If the whole last name then trims to nothing, Expand still falls
// back to the file stem.
std::string PathTemplate::FieldText(const CSongInfo& song, const Piece& piece)
{
    if (piece.field == nullptr)
        return piece.literal;
    switch (piece.field->inTemplate) {
    case TemplateRule::None: // refused by Parse
        break;
    case TemplateRule::Plain:
        return piece.field->text(song);
    case TemplateRule::OrFileStem: {
        std::string text = piece.field->text(song);
        return text.empty() ? FileStem(song) : text;
    }
    case TemplateRule::OrOther: {
        std::string text = piece.field->text(song);
        return TrimBlanks(text).empty() ? kOther : text;
    }
    case TemplateRule::OrArtist: {
        std::string text = piece.field->text(song);
        if (!TrimBlanks(text).empty())
            return text;
        text = song.GetArtist();
        return TrimBlanks(text).empty() ? kOther : text;
    }
    case TemplateRule::Padded:
        return Padded(piece.field->number(song), piece.width);
    }
    return "";
}

// For "{disc}-{track:02} {title}" without a disc, the forward pass meets "", empties "-" and stops
// at "10", giving "10 Title". A literal at the very edge stops its pass at once, since no empty
// field came before it. Separators around an empty field in the middle stay, as neither pass gets
// that far.
std::string PathTemplate::PartText(const CSongInfo& song, const std::vector<Piece>& part)
{
    std::vector<std::string> texts;
    texts.reserve(part.size());
    for (const Piece& piece : part)
        texts.push_back(FieldText(song, piece));
    // From each end inwards: once an empty field has been passed, the
    // template's separators that follow it are dropped, up to the first
    // text that stays.
    for (int side = 0; side < 2; ++side) {
        bool afterEmpty = false;
        for (size_t k = 0; k < part.size(); ++k) {
            const size_t i = side == 0 ? k : part.size() - 1 - k;
            std::string& text = texts[i];
            if (part[i].field != nullptr) {
                if (!text.empty())
                    break;
                afterEmpty = true;
                continue;
            }
            if (!afterEmpty)
                break;
            // Trimmed only on the side facing the empty field: going forwards, "- Disc " becomes
            // "Disc ". A literal that empties entirely lets the pass go on to the next piece.
            text = DropSeparators(text, side == 0);
            if (!text.empty())
                break;
        }
    }
    std::string text;
    for (const std::string& piece : texts)
        text += piece;
    return text;
}

std::vector<std::string> PathTemplate::Expand(const CSongInfo& song, NameRules rules) const
{
    const size_t extension = CopyExtension(song.GetFileName()).size();
    const bool windows = rules == NameRules::Windows;
    std::vector<std::string> names;
    names.reserve(m_parts.size());
    for (size_t i = 0; i < m_parts.size(); ++i) {
        // Only the last name gets the extension, so only it gives up room for one.
        const bool last = i + 1 == m_parts.size();
        std::string name = FitName(PartText(song, m_parts[i]), last ? extension : 0, windows);
        if (last && name.empty())
            name = FitName(FileStem(song), extension, windows);
        // Done after the cut: it changes bytes one for one or trims, so the name still fits.
        name = VisibleName(name);
        // Folders may be dropped, but the last name is always kept, so the final element is the
        // stem however many folders remain.
        if (!name.empty() || last)
            names.push_back(std::move(name));
    }
    return names;
}
