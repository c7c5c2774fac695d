#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a backup needs at its destination against what the destination has free.
struct DestinationSpace {
    uint64_t needed = 0;
    uint64_t free = 0;

    bool Short() const { return needed > free; }
};

// The space a backup of songs totalling bytes needs in destination (which
// need not exist yet: its nearest existing folder's file system counts), and
// the free space there as this process may fill it; none when the free space
// cannot be read. The need is the plain sum of the songs' sizes: which of
// them the destination holds already only a run can tell (the command
// line's --dry-run walks the names for that), so the need may be less.
std::optional<DestinationSpace> SpaceFor(const std::string& destination, uint64_t bytes);
