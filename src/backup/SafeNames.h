#pragma once

#include "platform/TextCodec.h"

#include <string>
#include <string_view>

// Rules for the names the backup makes from tag texts.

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

// The extension a copy named from tags takes: the source file name's song
// extension in lower case, ".mp3" when it has none.
std::string CopyExtension(std::string_view fileName);

// name with " (n)" before its final song extension (".mp3", ".m4a", ".m4b",
// ".m4p" in any letter case), or at its end when it has none; the stem is shortened on a character boundary when the
// result would pass the file system's 255-byte name limit.
std::string NumberedName(std::string_view name, int n);
