#pragma once

#include "cli/CliArgs.h"

// merrowby-cli verify DEST: every copy the destination's catalogue records,
// read from the disk and checked against its record, without the source.
// Changes nothing in the destination.
int RunVerify(const CliOptions& options);
