#pragma once

#include "backup/BackupTarget.h"
#include "backup/SongSource.h"
#include "platform/FileLayer.h"

#include <string>

// Whether source's copy, catalogued at path below the destination where the
// names of an earlier version put it, stands there still: unchanged since it
// was made and whole, reached down its folders as they are (making none and
// following no link), and with verify read and held to its record.
bool EarlierCopyHolds(IFileLayer& files, BackupTarget& target, const std::string& path, const SongSource& source,
                      bool verify);
