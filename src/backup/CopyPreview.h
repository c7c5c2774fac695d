#pragma once

#include "backup/BackupRecords.h"
#include "backup/SafeNames.h"

#include <string>

class CSongInfo;
class SongGroupList;

// What a backup will do, told before it runs, from the naming the run itself
// uses.

// The first selected song of groups, walked in order (the order a backup
// without a template copies them in), or nullptr when none is selected.
const CSongInfo* FirstSongToCopy(const SongGroupList& groups);

// The path below the destination that song's copy takes by request's
// naming (its category, template, same folder and name by title) under
// rules, '/' between names: the name a run tries first, made as the run
// makes it, cleaned where it can never be a name. Only what stands at the
// destination changes it: a copy already there (found present, or a
// number added), a drive that refuses the name, a folder spelt otherwise.
std::string FirstCopyPath(const BackupRequest& request, const CSongInfo& song, NameRules rules);
