#pragma once

#include "library/IPodLibrary.h"

#include <stop_token>
#include <string>
#include <string_view>

// The iPod's database as stored: iTunesDB, or iTunesCDB (the same with all
// but its first record compressed), and the "Play Counts" file where the iPod
// counts plays and ratings made since it was last filled. Outside input,
// read like a tag: every size is checked against what holds it, so a
// damaged or hostile database costs no more than its own bytes.

// Fills library.songs and library.playlists from the database's bytes and
// returns ""; or, when they are not a whole database, leaves both empty and
// returns why (named after file, "iTunesDB" or "iTunesCDB"). Play counts
// that are damaged or belong to another database are left out. A stop
// requested ends the reading with library left empty.
std::string ParseDatabase(std::string_view database, std::string_view playCounts, const std::string& file,
                          IPodLibrary& library, const std::stop_token& stop = {});
