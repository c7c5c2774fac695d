#pragma once

#include <string>

class CSongInfo;

// How a failed song is named in the backup result: its title, or its file
// name without ".mp3" when it has none, then its path: "%s ( %s )".
std::string FormatFailureLine(CSongInfo& song);
