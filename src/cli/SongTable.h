#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CSongInfo;

// merrowby-cli's song output: aligned rows with the song pane's columns for
// people (a tag's column at most 40 cells wide, a cut text ending in "…"),
// then a total line of songs and MB; a JSON array for scripts, with
// "pathBytes" (JsonPath) after the keys of a song whose path is not UTF-8.
std::string FormatSongTable(const std::vector<CSongInfo*>& songs);
std::string FormatSongJson(const std::vector<CSongInfo*>& songs);
// Takes output a piece at a time, so that it is never held whole: a song in
// many playlists writes their shared names without gathering them first.
using OutputPieces = std::function<void(std::string_view)>;
// FormatSongJson given to write in pieces of some 64 KiB.
void WriteSongJson(const std::vector<CSongInfo*>& songs, const OutputPieces& write);

// UTF-8 text made safe for a terminal: ill-formed bytes, C0 and C1 control
// characters and DEL become U+FFFD, a tab a blank, so no tag can move the
// cursor, clear the screen or retitle the window.
std::string PlainText(const std::string& text);
// A JSON string literal of UTF-8 text; ill-formed bytes become U+FFFD.
std::string JsonString(const std::string& text);
// The JSON members of a path under key: "key": the path as JsonString shows
// it, and, only when the path is not valid UTF-8, "keyBytes": its bytes in
// base64, so that a script can still open the file.
std::string JsonPath(const std::string& key, const std::string& path);
// The bytes in base64 (RFC 4648, with padding).
std::string Base64(const std::string& bytes);
// Terminal cells the UTF-8 text takes: East Asian wide and full-width
// characters take two, combining marks none.
size_t DisplayWidth(const std::string& text);
// The text cut on a character boundary so that it and a closing "…" take at
// most width cells; a text that fits is whole.
std::string CutToWidth(const std::string& text, size_t width);
