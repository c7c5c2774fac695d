/*
 * Pairs the bytes asked for with the free space read at the destination, or gives nothing.
 */
#include "backup/DestinationSpace.h"

#include "platform/PosixFileLook.h"

std::optional<DestinationSpace> SpaceFor(const std::string& destination, uint64_t bytes)
{
    const FileSystemFacts facts = PosixFileLook().FileSystemOf(destination);
    if (!facts.spaceKnown)
        return std::nullopt;
    return DestinationSpace{bytes, facts.freeBytes};
}
