/*
 * Tests names and makes usable ones from tag text, in steps of growing severity. VisibleName only
 * trims and replaces control characters and a leading dot; CleanName also replaces what many
 * drives refuse; WindowsName adds the rules for endings and device names; AsciiName gives up all
 * but plain ASCII. CutName keeps a name within the limit and leaves room for whatever the caller
 * appends, which NumberedName and AsciiName rely on. FoldedName serves comparison, not naming.
 */
#include "backup/SafeNames.h"

#include "platform/Checksum.h"
#include "songs/SongFormat.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {

constexpr char kUnsafe[] = "\\/:*?\"<>|";

constexpr std::string_view kReservedPrefix = ".merrowby-";

// The punctuation every drive takes in a name (FAT's long names included).
constexpr char kPlainPunctuation[] = " !#$%&'()+,-.;=@[]^_`{}~";

// " [xxxxxxxx]": the low 32 bits of XXH3, enough to keep apart the few names
// of one folder that come out alike.
constexpr size_t kMarkBytes = 11;

// The '\0' test is needed because strchr also finds the terminator. Bytes of multi-byte characters
// match nothing here.
bool IsPlainAscii(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c != '\0' && std::strchr(kPlainPunctuation, c) != nullptr);
}

bool IsDotsOnly(std::string_view name)
{
    return !name.empty() && name.find_first_not_of('.') == std::string_view::npos;
}

// Compared without regard to case. The size test comes first, as a view need not end in '\0'.
bool IsReserved(std::string_view name)
{
    return name.size() >= kReservedPrefix.size()
        && strncasecmp(name.data(), kReservedPrefix.data(), kReservedPrefix.size()) == 0;
}

} // namespace

// Refuses only what can never be used; "..." or "a:b" pass here, and CleanName changes them.
bool IsInvalidName(std::string_view name)
{
    return name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos || name == "."
        || name == ".." || IsReserved(name);
}

// The position must lie within text. length is set only when the answer is true.
bool IsBlankAt(std::string_view text, size_t at, size_t& length)
{
    if (text[at] == ' ' || text[at] == '\t') {
        length = 1;
        return true;
    }
    // U+3000, the ideographic space of Japanese text.
    if (text.substr(at, 3) == "\xE3\x80\x80") {
        length = 3;
        return true;
    }
    return false;
}

// The result points into text and lives no longer than it.
std::string_view TrimBlanks(std::string_view text)
{
    size_t length = 0;
    while (!text.empty() && IsBlankAt(text, 0, length))
        text.remove_prefix(length);
    while (!text.empty()) {
        if (text.back() == ' ' || text.back() == '\t')
            text.remove_suffix(1);
        else if (text.size() >= 3 && text.substr(text.size() - 3) == "\xE3\x80\x80")
            text.remove_suffix(3);
        else
            break;
    }
    return text;
}

std::string VisibleName(std::string_view text)
{
    std::string name = ScriptSafeName(TrimBlanks(text));
    // A name of dots alone is never a name at all: CleanName makes it
    // underscores, one for one.
    if (name.starts_with('.') && name.find_first_not_of('.') != std::string::npos)
        name[0] = '_';
    return name;
}

std::string ScriptSafeName(std::string_view text)
{
    std::string safe(text);
    // Without the cast, where char is signed, every byte of a UTF-8 character would be negative
    // and turn into '_'.
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
            c = '_';
    return safe;
}

// Replaces byte for byte, so a name that was cut to fit still fits: "AC/DC" gives "AC_DC", "..."
// gives "___", and a reserved prefix loses its dot.
std::string CleanName(std::string_view name)
{
    if (IsDotsOnly(name))
        return std::string(name.size(), '_');
    std::string clean(name);
    if (IsReserved(clean))
        clean[0] = '_';
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr(kUnsafe, c) != nullptr)
            c = '_';
    return clean;
}

std::string WindowsName(std::string_view name)
{
    std::string clean = CleanName(name);
    // DEL too: Windows takes it, but it is no character a person can type.
    for (char& c : clean)
        if (c == '\x7f')
            c = '_';
    // Windows drops a trailing dot or blank, so the name would not be the
    // one made; the last character is enough to change.
    if (!clean.empty() && (clean.back() == '.' || clean.back() == ' '))
        clean.back() = '_';
    // The device names, with any extension and blanks before it.
    std::string_view device(clean);
    // Everything before the first dot counts, so "con.mp3" and "CON .tar.gz" both come down to the
    // device name and get a '_' in front.
    device = device.substr(0, device.find('.'));
    while (!device.empty() && device.back() == ' ')
        device.remove_suffix(1);
    static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    bool reserved = false;
    for (const char* word : kDevices)
        reserved = reserved || (device.size() == 3 && strncasecmp(device.data(), word, 3) == 0);
    // COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" pass.
    if (device.size() == 4 && (strncasecmp(device.data(), "COM", 3) == 0 || strncasecmp(device.data(), "LPT", 3) == 0)
        && device[3] >= '1' && device[3] <= '9')
        reserved = true;
    if (reserved)
        clean.insert(0, "_");
    return clean;
}

// Each run of other bytes becomes a single '_', so different names can come out alike. The mark, a
// checksum of the whole original name, tells them apart; a name that needed no change gets none.
std::string AsciiName(std::string_view name, size_t suffixBytes)
{
    std::string ascii;
    bool replaced = false;
    bool inRun = false;
    for (const char c : name) {
        const bool plain = IsPlainAscii(c);
        if (plain)
            ascii += c;
        else if (!inRun)
            ascii += '_';
        inRun = !plain;
        replaced = replaced || !plain;
    }
    if (!ascii.empty() && (ascii[0] == '.' || ascii[0] == ' ')) {
        ascii[0] = '_';
        // Counts as a change, so ".a" gets a mark and stays apart from a real "_a".
        replaced = true;
    }
    if (!replaced)
        return std::string(CutName(ascii, suffixBytes, false));
    Checksum sum;
    sum.Add(name.data(), name.size());
    char mark[kMarkBytes + 1];
    std::snprintf(mark, sizeof mark, " [%08x]", static_cast<uint32_t>(sum.Value()));
    // The cut leaves room for the mark as well as the suffix, so the mark is never cut itself.
    return std::string(CutName(ascii, suffixBytes + kMarkBytes, false)) + mark;
}

std::string CopyExtension(std::string_view fileName)
{
    std::string extension(SongExtension(fileName));
    if (extension.empty())
        extension = ".mp3";
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The limit counts UTF-16 units by the Windows rules and bytes otherwise. A suffix of 5 leaves 250
// of 255; one at or over the limit leaves 0 instead of wrapping round.
std::string_view CutName(std::string_view text, size_t suffixBytes, bool windows)
{
    const size_t room = suffixBytes < NAME_MAX ? NAME_MAX - suffixBytes : 0;
    return windows ? CutAtUtf16Units(text, room) : CutAtCharBoundary(text, room);
}

std::string FoldedName(std::string_view name)
{
    std::string folded;
    folded.reserve(name.size());
    int32_t at = 0;
    const auto size = static_cast<int32_t>(name.size());
    while (at < size) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(name.data(), at, size, c);
        if (c < 0) {
            // Malformed bytes are kept as they are, so names that differ only there stay
            // different.
            folded.append(name.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
            continue;
        }
        // Simple folding, one code point to one, though its length in bytes may change.
        const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, f);
        folded.append(bytes, static_cast<size_t>(length));
    }
    return folded;
}

// Only the stem is cut, so number and extension survive: "Song.mp3" with 2 gives "Song (2).mp3".
std::string NumberedName(std::string_view name, int n, bool windows)
{
    const std::string_view extension = SongExtension(name);
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    const std::string number = " (" + std::to_string(n) + ")";
    return std::string(CutName(stem, number.size() + extension.size(), windows)) + number + std::string(extension);
}
