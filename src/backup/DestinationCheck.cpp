#include "backup/DestinationCheck.h"

#include "library/IPodLibrary.h"
#include "platform/PosixFileLook.h"

#include <string_view>
#include <sys/stat.h>

namespace {

bool SameFolder(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string_view WithoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

DestinationClash CheckDestination(const std::string& root, const std::string& destination)
{
    // By device and inode where both are there, else by their text.
    struct stat dest {};
    struct stat searched {};
    if (::stat(destination.c_str(), &dest) == 0 && ::stat(root.c_str(), &searched) == 0
            ? SameFolder(dest, searched)
            : WithoutTrailingSlashes(destination) == WithoutTrailingSlashes(root))
        return DestinationClash::SearchedFolder;
    // A missing destination would be made in the nearest folder that exists.
    std::string at = NearestExistingFolder(destination);
    const std::string ipod = FindIPodRoot(root);
    struct stat ipodRoot {};
    if (ipod.empty() || ::stat(ipod.c_str(), &ipodRoot) != 0)
        return DestinationClash::None;
    // Up from the destination: any folder that is the iPod's root.
    for (int depth = 0; depth < 256; ++depth) {
        struct stat folder {};
        if (::stat(at.c_str(), &folder) != 0)
            return DestinationClash::None;
        if (SameFolder(folder, ipodRoot))
            return DestinationClash::OnTheIPod;
        struct stat parent {};
        const std::string up = at + "/..";
        if (::stat(up.c_str(), &parent) != 0 || SameFolder(parent, folder))
            return DestinationClash::None; // the top of the tree
        at = up;
    }
    return DestinationClash::None;
}
