/*
 * Turns a list of songs into a table for people or JSON for scripts. For the table, SongRow makes
 * one row of cells per song, passing tag texts and the path through PlainText, and FormatSongTable
 * measures the cells with DisplayWidth and pads the columns. For JSON, WriteSongJson walks the
 * fields that JsonFields gives and hands its text out in pieces, which FormatSongJson joins into
 * one string. Cleaning comes before cutting, because a cut must count the characters that will be
 * shown.
 */
#include "cli/SongTable.h"

#include "platform/Megabytes.h"
#include "platform/TextCodec.h"
#include "songs/CSongInfo.h"
#include "songs/SongFields.h"

#include <array>
#include <cstdio>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {

constexpr size_t kColumns = 8;
// The widest a tag's column grows, in terminal cells.
constexpr size_t kTextColumnWidth = 40;
using Row = std::array<std::string, kColumns>;

// The order of the cells must match the header row in FormatSongTable, as columns are paired by
// index alone. A song with an empty title shows its file name instead.
Row SongRow(CSongInfo& song)
{
    std::string name = song.GetTitle();
    if (name.empty())
        name = song.GetDisplayFileName();
    // The path, last, is left whole: no column after it widens.
    return {CutToWidth(PlainText(name), kTextColumnWidth),
            CutToWidth(PlainText(song.GetArtist()), kTextColumnWidth),
            CutToWidth(PlainText(song.GetAlbum()), kTextColumnWidth),
            song.GetDurationText(),
            CutToWidth(PlainText(song.GetGenre()), kTextColumnWidth),
            song.GetBitrateText(),
            song.GetSampleRateText(),
            PlainText(song.GetFilePath())};
}

} // namespace

std::string PlainText(const std::string& text)
{
    constexpr char kReplacement[] = "\xEF\xBF\xBD";
    // Sanitizing first means that a 0xC2 byte below is the lead of a two-byte character, so the C1
    // test can look at the next byte alone.
    const std::string clean = SanitizeUtf8(text);
    std::string out;
    out.reserve(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        const auto c = static_cast<unsigned char>(clean[i]);
        if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            out += kReplacement;
        } else if (c == 0xC2 && i + 1 < clean.size() && static_cast<unsigned char>(clean[i + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls (CSI among them).
            out += kReplacement;
            // Both bytes of the control give one U+FFFD: C2 9B is replaced as a whole, while C2
            // A0, a no-break space, fails the test and is kept.
            ++i;
        } else {
            out += clean[i];
        }
    }
    return out;
}

namespace {

// Terminal cells of one character; an ill-formed byte (c < 0) shows as a
// replacement character.
size_t CharWidth(UChar32 c)
{
    if (c < 0)
        return 1;
    const auto category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR)
        return 0;
    // Characters of ambiguous width count as one cell, among them the ellipsis that CutToWidth
    // adds.
    const auto eastAsian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

} // namespace

size_t DisplayWidth(const std::string& text)
{
    size_t width = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past the character it reads and makes c negative for ill-formed bytes,
        // which CharWidth counts as one cell.
        U8_NEXT(bytes, i, length, c);
        width += CharWidth(c);
    }
    return width;
}

std::string CutToWidth(const std::string& text, size_t width)
{
    if (DisplayWidth(text) <= width)
        return text;
    constexpr char kEllipsis[] = "\xE2\x80\xA6"; // one cell
    size_t used = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t end = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // The extra 1 keeps a cell free for the ellipsis. At width 40, a text of 41 ASCII letters
        // keeps 39, and one of 21 wide characters keeps 19, since a twentieth would need 41 cells.
        // A combining mark adds nothing, so it stays with the last character kept.
        if (used + CharWidth(c) + 1 > width)
            break;
        used += CharWidth(c);
        end = i;
    }
    return text.substr(0, static_cast<size_t>(end)) + kEllipsis;
}

std::string FormatSongTable(const std::vector<CSongInfo*>& songs)
{
    std::vector<Row> rows;
    rows.reserve(songs.size() + 1);
    rows.push_back({"名前", "アーティスト", "アルバム", "時間", "ジャンル", "ビットレート", "サンプルレート", "ファイル名"});
    uint64_t bytes = 0;
    for (CSongInfo* song : songs) {
        rows.push_back(SongRow(*song));
        bytes += song->GetFileSize();
    }

    std::array<size_t, kColumns> widths{};
    // Each cell's width is kept from the first pass, so the padding pass need not decode the text
    // again.
    std::vector<std::array<size_t, kColumns>> cellWidths(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < kColumns; ++c) {
            cellWidths[r][c] = DisplayWidth(rows[r][c]);
            widths[c] = std::max(widths[c], cellWidths[r][c]);
        }
    }
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < kColumns; ++c) {
            out += rows[r][c];
            // Pads to the widest cell plus two blanks: a 5-cell text in a 12-cell column gets 9.
            // The last column gets none, so rows carry no padding at their end.
            if (c + 1 < kColumns)
                out.append(widths[c] - cellWidths[r][c] + 2, ' ');
        }
        out += '\n';
    }
    return out + "合計: " + std::to_string(songs.size()) + " 曲 (" + std::to_string(ToMegabytes(bytes)) + " MB)\n";
}

std::string JsonString(const std::string& text)
{
    const std::string clean = SanitizeUtf8(text);
    std::string out = "\"";
    for (const char ch : clean) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for c <
        // 0x20, so UTF-8 text would be escaped byte by byte without this cast.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string Base64(const std::string& bytes)
{
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // Three bytes fill 24 bits from the top and are read back as four 6-bit digits. The single
        // byte "M" (0x4D) gives the digits 19 and 16, then two pads: "TQ==". The unsigned cast
        // keeps a high byte from spreading its sign over the group.
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
        out += left > 2 ? kDigits[group & 63] : '=';
    }
    return out;
}

// Gives members without braces, so the caller places them inside an object of its own. The base64
// text needs no JsonString, as its alphabet holds nothing that JSON escapes.
std::string JsonPath(const std::string& key, const std::string& path)
{
    std::string out = JsonString(key) + ": " + JsonString(path);
    if (!IsValidUtf8(path))
        out += ", " + JsonString(key + "Bytes") + ": \"" + Base64(path) + "\"";
    return out;
}

void WriteSongJson(const std::vector<CSongInfo*>& songs, const OutputPieces& write)
{
    // What is gathered before it is written.
    constexpr size_t kPiece = 64 * 1024;
    std::string out = "[";
    // Writes only once at least this many bytes are gathered, so a piece can run past kPiece by
    // whatever was added last. The view given to write is of out, which is cleared right after, so
    // write must use it before returning.
    const auto Flush = [&](size_t least) {
        if (out.size() >= least) {
            write(out);
            out.clear();
        }
    };
    for (size_t i = 0; i < songs.size(); ++i) {
        const CSongInfo& song = *songs[i];
        out += i == 0 ? "\n  " : ",\n  ";
        // The first field brings the opening brace and later ones a comma, so the loop needs no
        // test for its first turn.
        const char* before = "{";
        for (const SongField* field : JsonFields()) {
            out += before + JsonString(std::string(field->jsonKey)) + ": ";
            if (field->kind == FieldKind::Text)
                out += JsonString(field->text(song));
            else if (field->kind == FieldKind::Flag)
                out += field->number(song) != 0 ? "true" : "false";
            else if (field->kind == FieldKind::List) {
                const char* between = "";
                out += "[";
                for (const std::string& item : field->list(song)) {
                    out += between + JsonString(item);
                    between = ", ";
                    // Flushing inside the list as well keeps one song with a very long list from
                    // gathering all of it in memory.
                    Flush(kPiece);
                }
                out += "]";
            }
            else
                out += std::to_string(field->number(song));
            before = ", ";
        }
        if (!IsValidUtf8(song.GetFilePath()))
            out += ", \"pathBytes\": \"" + Base64(song.GetFilePath()) + "\"";
        out += "}";
        Flush(kPiece);
    }
    out += songs.empty() ? "]\n" : "\n]\n";
    // A least of 0 writes whatever is left. With no songs that is the whole output, "[]" and a
    // newline.
    Flush(0);
}

std::string FormatSongJson(const std::vector<CSongInfo*>& songs)
{
    std::string all;
    WriteSongJson(songs, [&](std::string_view piece) { all += piece; });
    return all;
}
