#pragma once

#include "cli/CliArgs.h"

// Exit statuses of merrowby-cli.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAborted = 130;

int RunDevice();
int RunScan(const CliOptions& options);
int RunBackup(const CliOptions& options);
int RunPlaylists(const CliOptions& options);
