#pragma once

#include <string>
#include <vector>

class CSongInfo;

// merrowby-cli's song output: aligned rows with the song pane's columns for
// people, a JSON array for scripts.
std::string FormatSongTable(const std::vector<CSongInfo*>& songs);
std::string FormatSongJson(const std::vector<CSongInfo*>& songs);

// A JSON string literal of UTF-8 text; ill-formed bytes become U+FFFD.
std::string JsonString(const std::string& text);
// Terminal cells the UTF-8 text takes: East Asian wide and full-width
// characters take two, combining marks none.
size_t DisplayWidth(const std::string& text);
