#include "cli/DryRunFileLayer.h"

#include <sys/stat.h>

FileOutcome DryRunFileLayer::CreateFolder(const std::string&)
{
    return FileOutcome::Ok;
}

bool DryRunFileLayer::EntryExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

FileOutcome DryRunFileLayer::CopyFile(const std::string& source, const std::string& destination, bool failIfExists)
{
    // A source that is gone or no regular file would fail the real copy too.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileOutcome::Other;
    if (failIfExists && EntryExists(destination))
        return FileOutcome::AlreadyExists;
    m_plan.emplace_back(source, destination);
    return FileOutcome::Ok;
}
