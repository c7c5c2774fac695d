#pragma once

#include "cli/CliArgs.h"

// Exit statuses of merrowby-cli.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAborted = 130;

// Each command takes the parsed options, whether it needs them or not, so
// that one table can run them all.
int RunDevice(const CliOptions& options);
int RunScan(const CliOptions& options);
int RunBackup(const CliOptions& options);
int RunPlaylists(const CliOptions& options);
