#pragma once

#include "backup/SafeNames.h"

#include <string>
#include <string_view>
#include <vector>

class CSongInfo;
struct SongField;

// A copy's path below the destination, made from a song's tags by a template
// such as "{artist}/{album}/{track:02} {title}": '/' between folders, fields
// in braces, a number field zero-padded to the width after ':'.
class PathTemplate {
public:
    // Reads text into a template. Gives "" when it is sound, else a message
    // naming the fault, which begins with subject: how the user gave the
    // template (the command line's option, or the window's box).
    std::string Parse(std::string_view text, std::string_view subject = "--template ");
    bool Empty() const { return m_parts.empty(); }
    // The text last read soundly, as given; "" when none was.
    const std::string& Text() const { return m_text; }

    // The folder names for song, outermost first, then the stem of its file
    // name (the copy's extension is added to it). Blanks, '-', '_' and '.'
    // of the template's own text that an
    // empty field leaves at either end of a name are dropped ("{disc}-{track}"
    // without a disc gives "10", never touching a tag's text), and control
    // characters become '_'. Each name is trimmed of blanks at either end and
    // cut to the name limit on a character boundary (the longer one of the
    // file systems Windows uses by the Windows rules), but not otherwise
    // cleaned: the backup cleans a name only when it cannot be used as it
    // is, or up front by the Windows rules. A folder name that comes out
    // empty is left out; an empty stem becomes the source's file name without
    // its extension.
    std::vector<std::string> Expand(const CSongInfo& song, NameRules rules) const;

private:
    struct Piece {
        std::string literal; // without a field
        const SongField* field = nullptr;
        size_t width = 0; // zero-padded to this many digits
    };
    static std::string FieldText(const CSongInfo& song, const Piece& piece);
    // A part's text: its pieces filled for song, without the separators an
    // empty field leaves at its ends.
    static std::string PartText(const CSongInfo& song, const std::vector<Piece>& part);

    std::vector<std::vector<Piece>> m_parts;
    std::string m_text;
};
