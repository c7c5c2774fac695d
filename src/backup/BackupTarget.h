#pragma once

#include "backup/CopyCatalogue.h"
#include "platform/FileLayer.h"

#include <string>

// The destination of one run, opened once: its folder, through which every
// name below it is reached, and its catalogue.
struct BackupTarget {
    DestFolder folder;
    FileResult opened; // why the folder could not be opened, when it could not
    CopyCatalogue catalogue;

    // Opens the destination at path through files, and its catalogue there:
    // read-only where files records no copy (a dry run).
    void Open(IFileLayer& files, const std::string& path);
    // Lets the folder and the catalogue go.
    void Close();
};
