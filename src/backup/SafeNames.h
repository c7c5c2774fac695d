#pragma once

#include "platform/TextCodec.h"

#include <string>
#include <string_view>

// Rules for the names the backup makes from tag texts.

// Which rules a destination's names follow.
enum class NameRules {
    // Control characters from tags become '_' (ScriptSafeName), a template's
    // empty fields leave no separator dangling; anything else is cleaned only
    // when the file system refuses it.
    Posix,
    // Posix's rules, then Windows' own up front (WindowsName), with the name
    // limit counted in UTF-16 units: the file systems Windows uses.
    Windows,
};

// text with each C0 control character and DEL replaced by '_', so that no
// tag puts a line break or a terminal escape into a name.
std::string ScriptSafeName(std::string_view text);

// Whether a blank (space, tab, or U+3000, the ideographic space) begins at
// at in text; length is its bytes.
bool IsBlankAt(std::string_view text, size_t at, size_t& length);
// text without the blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// A name made from a tag or a playlist's name, as file managers and players
// show it: ScriptSafeName's, the blanks at either end gone, and a leading
// '.' (a hidden name) made '_'.
std::string VisibleName(std::string_view text);

// A text that can never be one file name here: it holds '/' or NUL, or is
// "." or "..", or it begins with ".merrowby-" in any letter case, the
// program's own names (temporary files, the catalogue). Such a text is
// cleaned before any file operation.
bool IsInvalidName(std::string_view name);

// Replaces each of \ / : * ? " < > | and the control characters (NUL
// included; FAT refuses them all) by '_', a name made only of dots by as
// many underscores, and the leading dot of a name beginning with
// ".merrowby-" by '_'. Multi-byte UTF-8 characters are never touched
// (none of their bytes is ASCII).
std::string CleanName(std::string_view name);

// A name Windows can open, for the file systems Windows uses (FAT, exFAT,
// NTFS): CleanName's rules, then DEL becomes '_', a trailing dot or blank
// becomes '_', and a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9,
// any letter case, with or without an extension) gets a leading '_'.
std::string WindowsName(std::string_view name);

// A name of ASCII alone, for a drive that refuses a name and its cleaned
// form too (FAT through FUSE takes no character beyond ASCII): letters,
// digits, blanks and the punctuation FAT takes stay, each run of anything
// else becomes one '_', and then " [xxxxxxxx]" (8 hex digits of the XXH3
// checksum of name) keeps apart the names that come out alike. The same name
// always gives the same one; a leading dot or blank becomes '_', and the
// result leaves suffixBytes of the name limit free. A name of such
// characters alone comes back as it is.
std::string AsciiName(std::string_view name, size_t suffixBytes = 0);

// The extension a copy named from tags takes: the source file name's song
// extension in lower case, ".mp3" when it has none.
std::string CopyExtension(std::string_view fileName);

// text cut on a character boundary so that it and an ASCII suffix of
// suffixBytes fit the name limit: 255 bytes, or on the file systems Windows
// uses (windows) 255 UTF-16 units, as FAT, exFAT and NTFS count, so that a
// Japanese name keeps 255 characters there rather than 85.
std::string_view CutName(std::string_view text, size_t suffixBytes, bool windows);

// name as the file systems Windows uses compare names, which ignore letter
// case in every script: Unicode simple case folding of each character (bytes
// that are no UTF-8 stay as they are).
std::string FoldedName(std::string_view name);

// name with " (n)" before its final song extension (".mp3", ".m4a", ".m4b",
// ".m4p" in any letter case), or at its end when it has none; the stem is
// shortened on a character boundary when the result would pass the name
// limit (CutName).
std::string NumberedName(std::string_view name, int n, bool windows);
