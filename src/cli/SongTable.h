#pragma once

#include <string>
#include <vector>

class CSongInfo;

// merrowby-cli's song output: aligned rows with the song pane's columns for
// people, a JSON array for scripts.
std::string FormatSongTable(const std::vector<CSongInfo*>& songs);
std::string FormatSongJson(const std::vector<CSongInfo*>& songs);

// UTF-8 text made safe for a terminal: ill-formed bytes, C0 and C1 control
// characters and DEL become U+FFFD, a tab a blank, so no tag can move the
// cursor, clear the screen or retitle the window.
std::string PlainText(const std::string& text);
// A JSON string literal of UTF-8 text; ill-formed bytes become U+FFFD.
std::string JsonString(const std::string& text);
// Terminal cells the UTF-8 text takes: East Asian wide and full-width
// characters take two, combining marks none.
size_t DisplayWidth(const std::string& text);
