#pragma once

#include <string>

// Whether a folder may take the backup of the songs searched below root.
enum class DestinationClash {
    None,
    // The searched folder itself: copies would land among their sources.
    SearchedFolder,
    // On the iPod being backed up (its root, the folder holding
    // iPod_Control, or any folder below it): the copies would fill the iPod
    // it is rescuing, or hide among the songs of a later search.
    OnTheIPod,
};

// What stands against destination (which need not exist yet) for a backup
// of root. Folders are compared by device and inode, however they are
// spelled or linked.
DestinationClash CheckDestination(const std::string& root, const std::string& destination);
