#pragma once

#include "platform/FileLayer.h"

// The file layer over POSIX calls. A copy goes to a temporary file in the
// destination folder, is flushed to disk, takes the source's mode and
// modification time, and only then takes its final name; on any failure the
// temporary file is removed.
class PosixFileLayer : public IFileLayer {
public:
    FileOutcome CreateFolder(const std::string& path) override;
    bool EntryExists(const std::string& path) override;
    FileOutcome CopyFile(const std::string& source, const std::string& destination, bool failIfExists) override;
};

// The class of failure an errno value stands for.
FileOutcome OutcomeOfErrno(int error);
