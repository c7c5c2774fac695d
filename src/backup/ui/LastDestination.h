#pragma once

#include <string>

// The destination of the last backup that reached it, kept per user in the
// program's settings file ($XDG_CONFIG_HOME/merrowby/merrowby.conf, by
// default under ~/.config), so the next backup starts from it.

// The folder kept, UTF-8, or "" when none was.
std::string LoadLastDestination();
// Keeps folder (UTF-8) for the next backup.
void StoreLastDestination(const std::string& folder);
