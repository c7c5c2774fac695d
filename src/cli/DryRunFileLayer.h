#pragma once

#include "platform/FileLayer.h"

#include <string>
#include <utility>
#include <vector>

// A file layer that changes nothing: it answers existence from the real
// files, pretends folders and copies of regular files succeed, and records
// the copies the backup would make, so a dry run names every copy exactly as
// a real run.
class DryRunFileLayer : public IFileLayer {
public:
    FileOutcome CreateFolder(const std::string& path) override;
    bool EntryExists(const std::string& path) override;
    FileOutcome CopyFile(const std::string& source, const std::string& destination, bool failIfExists) override;

    // (source, destination) in the order the backup would copy.
    const std::vector<std::pair<std::string, std::string>>& Plan() const { return m_plan; }

private:
    std::vector<std::pair<std::string, std::string>> m_plan;
};
