// Which folders may take a backup: never the searched folder, never a
// folder on the iPod being backed up, however it is spelled or linked.
#include "TempDir.h"
#include "backup/DestinationCheck.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(DestinationCheck, NeitherTheSearchedFolderNorTheIPodItself)
{
    TempDir dir;
    const std::string ipod = dir.Path() + "/IPOD";
    fs::create_directories(ipod + "/iPod_Control/Music/F00");
    fs::create_directories(ipod + "/Notes");
    fs::create_directories(dir.Path() + "/plain/sub");
    fs::create_directories(dir.Path() + "/backup");
    fs::create_directory_symlink(ipod, dir.Path() + "/link");
    const std::string music = ipod + "/iPod_Control/Music";

    const struct {
        std::string root, destination;
        DestinationClash clash;
    } cases[] = {
        {music, music, DestinationClash::SearchedFolder},
        {music, music + "/", DestinationClash::SearchedFolder},
        {music, ipod, DestinationClash::OnTheIPod},
        {music, ipod + "/iPod_Control", DestinationClash::OnTheIPod},
        {music, music + "/F00", DestinationClash::OnTheIPod},
        {music, ipod + "/Notes", DestinationClash::OnTheIPod},
        {music, ipod + "/Backup/2026", DestinationClash::OnTheIPod}, // not made yet
        {music, dir.Path() + "/link/Notes", DestinationClash::OnTheIPod},
        {ipod, ipod + "/Notes", DestinationClash::OnTheIPod},
        {music, dir.Path() + "/backup", DestinationClash::None},
        {music, dir.Path() + "/new/folder", DestinationClash::None},
        // A folder on no iPod: only the folder itself is refused.
        {dir.Path() + "/plain", dir.Path() + "/plain", DestinationClash::SearchedFolder},
        {dir.Path() + "/plain", dir.Path() + "/plain/sub", DestinationClash::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDestination(c.root, c.destination), c.clash) << c.root << " -> " << c.destination;
}

} // namespace
