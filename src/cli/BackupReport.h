#pragma once

#include "backup/BackupRecords.h"
#include "cli/DryRunFileLayer.h"
#include "songs/CSongList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What merrowby-cli backup prints at the end of a run, plain or as JSON.
// songs: those searched, in order (failures are listed in it); dryRun: the
// plan of a dry run, else nullptr; notTried: when the run was stopped, the
// songs it did not try.
std::string FormatResultText(const BackupResult& result, const std::vector<CSongInfo*>& songs,
                             const DryRunFileLayer* dryRun, bool verify, std::optional<int32_t> notTried);
std::string FormatResultJson(const BackupResult& result, const std::vector<CSongInfo*>& songs,
                             const DryRunFileLayer* dryRun, bool verify,
                             const std::vector<UnreadableFolder>& unreadable, std::optional<int32_t> notTried);
