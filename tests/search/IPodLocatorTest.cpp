// The device locator: which mount it picks, what it keeps when a query fails,
// and the Linux queries behind it, run on fixture text and a fake sysfs tree.
#include "FakeDriveQuery.h"
#include "TempDir.h"
#include "search/CIPodLocator.h"
#include "search/LinuxDriveQuery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Tests the search for the device in two layers. CIPodLocator first runs on FakeDriveQuery, whose
// settable results and log of calls show which mounts are probed, in what order, and what stays
// stored after a failure. LinuxDriveQuery then runs on prepared text, folders and links in place
// of the system's files. Near the end both are joined, with a mount table leading through sysfs to
// a root, its space and its label, and a last test runs them on the real machine.
const std::string kMusic = "/iPod_Control/Music";

// A fake with one removable device holding the music folder.
void AddDevice(FakeDriveQuery& query, const std::string& mountPoint)
{
    query.AddMount(mountPoint, true);
    query.entries.insert(mountPoint + kMusic);
}

// The log of a Locate that succeeds on the first mount it probes. Comparing the whole log also
// proves that no further mount was asked about.
std::vector<std::string> CallsForFound(const std::string& root)
{
    return {"removable " + root, "exists " + root + kMusic, "space " + root, "label " + root};
}

TEST(CIPodLocator, FindsNothingWithoutARemovableDriveHoldingTheFolder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> mounts; // mount point, removable
        std::set<std::string> entries;
        std::vector<std::string> calls;
    };
    // The expected calls show where probing stops. A fixed disk is dropped after the removable
    // query, even if it holds the folder; a removable one is asked once for the full path, and
    // without it no space or label is queried.
    const Case cases[] = {
        {"no mounts", {}, {}, {}},
        {"fixed disks holding the folder", {{"/", false}, {"/data", false}}, {"/data" + kMusic},
            {"removable /", "removable /data"}},
        {"removable drives with only part of the path",
            {{"/media/a", true}, {"/media/b", true}},
            {"/media/a/iPod_Control", "/media/b/Music"},
            {"removable /media/a", "exists /media/a" + kMusic, "removable /media/b", "exists /media/b" + kMusic}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDriveQuery query;
        for (const auto& [mountPoint, removable] : c.mounts)
            query.AddMount(mountPoint, removable);
        query.entries = c.entries;
        CIPodLocator locator(query);
        EXPECT_EQ(locator.IsFound(), 0);
        EXPECT_EQ(locator.Locate(), 0);
        EXPECT_EQ(locator.IsFound(), 0);
        EXPECT_EQ(locator.GetRootPath(), "");
        EXPECT_EQ(locator.GetMusicPath(), "");
        EXPECT_EQ(locator.GetVolumeLabel(), "");
        EXPECT_EQ(query.calls, c.calls);
    }
}

TEST(CIPodLocator, FirstDeviceInByteOrderOfMountPointsWinsAndLaterOnesAreNotProbed)
{
    struct Case {
        std::vector<std::string> listed;
        std::string found;
    };
    // Mounts are added in the reverse of the expected order, so taking the first listed one would
    // fail. 'Z' (0x5A) sorts before 'b' (0x62), and 0xC3 after 'z' (0x7A) only if bytes compare as
    // unsigned.
    const Case cases[] = {
        {{"/media/H", "/media/F"}, "/media/F"},
        {{"/media/b", "/media/Z"}, "/media/Z"},          // bytes, not letters: capitals first
        {{"/media/\xC3\xA9", "/media/z"}, "/media/z"}, // UTF-8 lead bytes sort after ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        FakeDriveQuery query;
        for (const std::string& mountPoint : c.listed)
            AddDevice(query, mountPoint);
        CIPodLocator locator(query);
        EXPECT_EQ(locator.Locate(), 1);
        EXPECT_EQ(locator.GetRootPath(), c.found);
        EXPECT_EQ(query.calls, CallsForFound(c.found));
    }
}

TEST(CIPodLocator, MusicPathJoinsRootAndFolderWithOneSlash)
{
    // The folder is appended to the root as it stands, so the root "/" gives a path with two
    // leading slashes.
    const std::pair<std::string, std::string> cases[] = {
        {"/media/user/IPOD", "/media/user/IPOD/iPod_Control/Music"},
        {"/", "//iPod_Control/Music"},
    };
    for (const auto& [root, musicPath] : cases) {
        FakeDriveQuery query;
        AddDevice(query, root);
        CIPodLocator locator(query);
        EXPECT_EQ(locator.Locate(), 1) << root;
        EXPECT_EQ(locator.GetRootPath(), root);
        EXPECT_EQ(locator.GetMusicPath(), musicPath);
    }
}

TEST(CIPodLocator, KeepsSpaceAndLabelOfTheDevice)
{
    FakeDriveQuery query;
    AddDevice(query, "/media/user/IPOD");
    // Both sizes exceed 4294967295, so a value cut to 32 bits on the way would show up here.
    query.total = 30'000'000'000;
    query.free = 5'000'000'000;
    query.label = "IPOD";
    CIPodLocator locator(query);
    ASSERT_EQ(locator.Locate(), 1);
    EXPECT_EQ(locator.IsFound(), 1);
    EXPECT_EQ(locator.GetTotalBytes(), 30'000'000'000u);
    EXPECT_EQ(locator.GetFreeBytes(), 5'000'000'000u);
    EXPECT_EQ(locator.GetVolumeLabel(), "IPOD");

    // An unlabelled volume is still a device, and its empty label replaces the old one.
    query.label = "";
    EXPECT_EQ(locator.Locate(), 1);
    EXPECT_EQ(locator.IsFound(), 1);
    EXPECT_EQ(locator.GetVolumeLabel(), "");
}

TEST(CIPodLocator, FailedSpaceQueryFailsButTheNewRootIsAlreadyStored)
{
    FakeDriveQuery query;
    AddDevice(query, "/media/b");
    query.total = 100;
    query.free = 50;
    query.label = "OLD";
    CIPodLocator locator(query);
    ASSERT_EQ(locator.Locate(), 1);

    // "/media/b" stays in place, but "/media/a" sorts before it, so the second Locate turns to the
    // new device.
    AddDevice(query, "/media/a");
    query.spaceResult = 0;
    query.calls.clear();
    EXPECT_EQ(locator.Locate(), 0);
    EXPECT_EQ(locator.IsFound(), 0);
    EXPECT_EQ(locator.GetRootPath(), "/media/a");
    EXPECT_EQ(locator.GetMusicPath(), "/media/a" + kMusic);
    // The sizes and the label still belong to "/media/b" while the root is already "/media/a".
    // After a failed Locate the stored facts can therefore describe two different drives, and
    // callers must go by IsFound.
    EXPECT_EQ(locator.GetTotalBytes(), 100u);
    EXPECT_EQ(locator.GetFreeBytes(), 50u);
    EXPECT_EQ(locator.GetVolumeLabel(), "OLD");
    // The log ends at the space query: once that fails, the label is not asked for.
    EXPECT_EQ(query.calls, (std::vector<std::string>{"removable /media/a", "exists /media/a" + kMusic, "space /media/a"}));
}

TEST(CIPodLocator, LocateThatFindsNothingLeavesTheEarlierFactsStored)
{
    FakeDriveQuery query;
    AddDevice(query, "/media/user/IPOD");
    query.total = 100;
    query.free = 50;
    query.label = "IPOD";
    CIPodLocator locator(query);
    ASSERT_EQ(locator.Locate(), 1);

    // Only the folder disappears; the mount is still listed as removable, so it is the exists
    // query that ends this search.
    query.entries.clear(); // unplugged
    EXPECT_EQ(locator.Locate(), 0);
    EXPECT_EQ(locator.IsFound(), 0);
    EXPECT_EQ(locator.GetTotalBytes(), 100u);
    EXPECT_EQ(locator.GetFreeBytes(), 50u);
    EXPECT_EQ(locator.GetVolumeLabel(), "IPOD");
    EXPECT_EQ(locator.GetRootPath(), "/media/user/IPOD");
    EXPECT_EQ(locator.GetMusicPath(), "/media/user/IPOD" + kMusic);
}

TEST(CIPodLocator, FailedLabelQueryIsNoFailureAndKeepsTheEarlierLabel)
{
    FakeDriveQuery query;
    AddDevice(query, "/media/user/IPOD");
    query.labelResult = 0;
    CIPodLocator locator(query);
    EXPECT_EQ(locator.Locate(), 1);
    EXPECT_EQ(locator.GetVolumeLabel(), "");

    query.labelResult = 1;
    query.label = "IPOD";
    ASSERT_EQ(locator.Locate(), 1);

    query.labelResult = 0;
    // The changed total proves that the second device query was stored, so the old label below is
    // kept on purpose and not because nothing was updated.
    query.total = 200;
    EXPECT_EQ(locator.Locate(), 1);
    EXPECT_EQ(locator.IsFound(), 1);
    EXPECT_EQ(locator.GetTotalBytes(), 200u);
    EXPECT_EQ(locator.GetVolumeLabel(), "IPOD");
}

TEST(LinuxDriveQuery, DecodesEscapes)
{
    // An escape is a backslash and exactly three octal digits with a value up to 255: \040 is 32,
    // a space, and \134 is 92, a backslash, while \400 would be 256. Whatever does not fit this is
    // copied unchanged.
    const std::pair<std::string, std::string> octal[] = {
        {"/media/user/My\\040iPod", "/media/user/My iPod"},
        {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
        {"/media/\xE6\x97\xA5", "/media/\xE6\x97\xA5"},
        {"/x\\04", "/x\\04"},         // too short
        {"/x\\048", "/x\\048"},       // not octal
        {"/x\\400", "/x\\400"},       // beyond a byte
        {"/x\\", "/x\\"},
        {"\\040\\040", "  "},
    };
    for (const auto& [text, decoded] : octal)
        EXPECT_EQ(DecodeOctalEscapes(text), decoded) << text;

    // Here an escape is a backslash, a small x and two hex digits of either case. Decoding is a
    // single pass: \x5c yields a backslash, and the x20 after it remains plain text.
    const std::pair<std::string, std::string> hex[] = {
        {"My\\x20iPod", "My iPod"},
        {"A\\x2fB\\x2FC", "A/B/C"},
        {"\\x5cx20", "\\x20"}, // an escaped backslash is not decoded twice
        {"\xE3\x81\x82", "\xE3\x81\x82"},
        {"\\x2", "\\x2"},
        {"\\xzz", "\\xzz"},
        {"\\X20", "\\X20"},
    };
    for (const auto& [text, decoded] : hex)
        EXPECT_EQ(LinuxDriveQuery::DecodeHexEscapes(text), decoded) << text;
}

TEST(LinuxDriveQuery, ParsesMountInfo)
{
    // The number of optional fields before the lone dash varies (none, shared:1, master:5), so
    // type and source have to be found from the dash and not by a fixed column. The last entry has
    // no newline and must still be read.
    const std::string text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "\n"
        "90 28 8:17 / /media/user/My\\040iPod rw,nosuid master:5 - vfat /dev/sdb1 rw,uid=1000\n"
        "91 28 8:x / /bad rw - vfat /dev/sdc1 rw\n"
        "92 28 8 / /bad rw - vfat /dev/sdc1 rw\n"
        "93 28 8:33\n"
        "94 28 259:65536 / /mnt/last rw - ext4 /dev/nvme0n1p1 rw";
    const std::vector<DriveMount> mounts = ParseMountInfo(text);
    // Of eight lines four remain: the empty one, the two with a malformed device number and the
    // one that ends early are skipped without spooiling their neighbours.
    ASSERT_EQ(mounts.size(), 4u);
    const std::tuple<std::string, uint32_t, uint32_t> expected[] = {
        {"/proc", 0, 21}, {"/", 254, 0}, {"/media/user/My iPod", 8, 17}, {"/mnt/last", 259, 65536}};
    for (size_t i = 0; i < mounts.size(); ++i) {
        EXPECT_EQ(mounts[i].mountPoint, std::get<0>(expected[i]));
        EXPECT_EQ(mounts[i].deviceMajor, std::get<1>(expected[i]));
        EXPECT_EQ(mounts[i].deviceMinor, std::get<2>(expected[i]));
    }
    EXPECT_EQ(mounts[2].type, "vfat");
    EXPECT_EQ(mounts[2].source, "/dev/sdb1");
    EXPECT_EQ(mounts[3].type, "ext4");
}

// A sysfs tree of block devices below a temporary folder. It lies under a
// folder named "usb9" so that only the part below the root can count as USB.
class FakeSysfs {
public:
    FakeSysfs() : m_root(m_dir.Path() + "/usb9/sys") { std::filesystem::create_directories(m_root + "/dev/block"); }

    const std::string& Root() const { return m_root; }
    const TempDir& Dir() const { return m_dir; }

    // Adds a disk at devicePath below /sys/devices, and points the device
    // number at it, or at its first partition.
    void AddDisk(const std::string& number, const std::string& devicePath, bool partition, const char* removable,
        const char* scsiType) const
    {
        const std::string disk = "usb9/sys/devices/" + devicePath;
        // The attribute belongs to the disk folder only. For a partition, the query has to get
        // from sdb1 up to sdb to find it.
        m_dir.Write(disk + "/removable", std::string(removable) + "\n");
        // A null type leaves the file out, as for the NVMe, loop and RAM disks below, so the query
        // must cope with its absence.
        if (scsiType != nullptr)
            m_dir.Write(disk + "/device/type", std::string(scsiType) + "\n");
        std::string target = m_dir.Path() + "/" + disk;
        if (partition) {
            const std::string name = std::filesystem::path(disk).filename().string() + "1";
            // Write returns the path of the marker file, so the next step goes back to its folder,
            // such as .../sdb/sdb1, which is what the link must point at.
            target = m_dir.Write(disk + "/" + name + "/partition", "1\n");
            target = std::filesystem::path(target).parent_path().string();
        }
        // Creating a link that already exists throws, so a device number can be added only once
        // per tree.
        std::filesystem::create_directory_symlink(target, m_root + "/dev/block/" + number);
    }

private:
    // Must stay declared before m_root: members are built in order of declaration, and the
    // initialiser of m_root calls m_dir.Path().
    TempDir m_dir;
    std::string m_root;
};

TEST(LinuxDriveQuery, RemovableMeansARemovableOrUsbDiskButNeverOptical)
{
    struct Case {
        const char* name;
        const char* devicePath; // below /sys/devices; none for a mount without a block device
        bool partition;
        const char* removable;
        const char* scsiType;
        int32_t expected;
    };
    // A disk counts if its flag is 1 or its path runs through a usb folder, which is why the USB
    // disk with flag 0 is expected to be 1. The optical rows, with type 5, have flag 1 and one of
    // them is on USB, yet the type overrules both.
    const Case cases[] = {
        {"USB stick", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", true, "1", "0", 1},
        {"USB disk calling itself fixed", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdc",
            false, "0", "0", 1},
        {"removable disk on SATA", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sdd", true, "1", "0", 1},
        {"fixed SATA disk", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", true, "0", "0", 0},
        {"NVMe disk", "pci0000:00/0000:00:1d.0/0000:04:00.0/nvme/nvme0/nvme0n1", true, "0", nullptr, 0},
        {"USB optical drive", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host8/target8:0:0/8:0:0:0/block/sr1", false, "1",
            "5", 0},
        {"internal optical drive", "pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0/block/sr0", false, "1", "5", 0},
        {"loop device", "virtual/block/loop0", false, "0", nullptr, 0},
        {"RAM disk", "virtual/block/ram0", false, "0", nullptr, 0},
        {"no block device (network, tmpfs)", nullptr, false, "0", nullptr, 0},
    };
    FakeSysfs sysfs;
    LinuxDriveQuery query("/nonexistent", sysfs.Root(), "/nonexistent");
    uint32_t number = 0;
    for (const Case& c : cases) {
        // The rows share one tree, so each takes its own minor number. The row without a path uses
        // a number that has no link, and the failed lookup must give 0.
        ++number;
        if (c.devicePath != nullptr)
            sysfs.AddDisk("8:" + std::to_string(number), c.devicePath, c.partition, c.removable, c.scsiType);
        // Type and source are the same for every row, so only the device number can lead to the
        // different answers.
        EXPECT_EQ(query.IsRemovableDrive(DriveMount{"/mnt", 8, number, "vfat", "/dev/sdb1"}), c.expected) << c.name;
    }
}

TEST(LinuxDriveQuery, AnyEntryAtThePathCounts)
{
    TempDir dir;
    const std::string file = dir.Write("file", "x");
    const std::string folder = dir.Path() + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string dangling = dir.Path() + "/dangling";
    ASSERT_EQ(::symlink("/nonexistent", dangling.c_str()), 0);
    LinuxDriveQuery query;
    // The dangling link counts as well, so the check must look at the link itself; following it
    // would find nothing.
    for (const std::string& path : {file, folder, dangling})
        EXPECT_EQ(query.EntryExists(path), 1) << path;
    EXPECT_EQ(query.EntryExists(dir.Path() + "/none"), 0);
}

TEST(LinuxDriveQuery, LabelIsTheDecodedNameOfTheLinkToTheRootsDevice)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name, target
        std::string label;
    };
    // In the first case a link is named sdb1 but points to sdb2: the target's name decides, not
    // the link's.
    const Case cases[] = {
        {"links to other devices only", {{"SYSTEM", "../../sda1"}, {"sdb1", "../../sdb2"}}, ""},
        {"matching link", {{"SYSTEM", "../../sda1"}, {"My\\x20iPod", "../../sdb1"}}, "My iPod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        const std::string root = sysfs.Dir().Path();
        struct stat info;
        ASSERT_EQ(::stat(root.c_str(), &info), 0);
        // Ties the real device number of the temporary folder to the fake partition sdb1. The
        // query can then go from the root's number through sysfs to the name sdb1, and from there
        // to the label link.
        sysfs.AddDisk(std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)),
            "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", true, "1", "0");
        const std::string labels = root + "/by-label";
        std::filesystem::create_directory(labels);
        for (const auto& [name, target] : c.links)
            std::filesystem::create_symlink(target, labels + "/" + name);

        LinuxDriveQuery query("/nonexistent", sysfs.Root(), labels);
        // A value that is neither label nor empty shows whether the call really wrote its output.
        std::string label = "before";
        EXPECT_EQ(query.GetVolumeLabel(root, label), 1);
        EXPECT_EQ(label, c.label);

        LinuxDriveQuery withoutLinks("/nonexistent", sysfs.Root(), root + "/none");
        label = "before";
        // A missing label folder means an unlabelled volume: success with an empty text, which
        // makes the locator drop its old label. Only a root that cannot be examined gives 0, and
        // then the locator keeps the old one.
        EXPECT_EQ(withoutLinks.GetVolumeLabel(root, label), 1);
        EXPECT_EQ(label, "");
        EXPECT_EQ(query.GetVolumeLabel(root + "/none", label), 0);
    }
}

TEST(LinuxDriveQuery, SpaceOfAMissingRootFails)
{
    LinuxDriveQuery query;
    uint64_t total = 7;
    uint64_t free = 7;
    EXPECT_EQ(query.GetDiskSpace("/nonexistent/root", total, free), 0);
}

// The whole path through the real queries, with the system's files replaced:
// a mount table with an escaped mount point, a fake sysfs and label links.
TEST(LinuxDriveQuery, LocatesADeviceDescribedBySystemFiles)
{
    FakeSysfs sysfs;
    const TempDir& dir = sysfs.Dir();
    const std::string root = dir.Path() + "/media/My IPOD";
    // Writing this entry also creates the root folder above it, so it has to come before the stat.
    dir.Write("media/My IPOD/iPod_Control/Music", ""); // a file, which counts too
    struct stat info;
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    const std::string number = std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
    // The removable flag is 0, so the device can qualify only through the usb part of its path.
    sysfs.AddDisk(number, "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", true, "0", "0");
    sysfs.AddDisk("8:1", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", true, "0", "0");
    std::filesystem::create_directory(dir.Path() + "/by-label");
    // The label differs from the mount folder's name in case, so the check below cannot pass with
    // a name taken from the path.
    std::filesystem::create_symlink("../../sdb1", dir.Path() + "/by-label/My\\x20iPod");
    // The number in the table must be the real one of the temporary folder: the removable check
    // starts from the table and the label from the root itself, and both must reach the same sysfs
    // link.
    const std::string mountInfo = dir.Write("mountinfo",
        "22 28 0:21 / /proc rw - proc proc rw\n"
        "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "90 28 " + number + " / " + dir.Path() + "/media/My\\040IPOD rw - vfat /dev/sdb1 rw\n");

    LinuxDriveQuery query(mountInfo, sysfs.Root(), dir.Path() + "/by-label");
    CIPodLocator locator(query);
    ASSERT_EQ(locator.Locate(), 1);
    EXPECT_EQ(locator.GetRootPath(), root);
    EXPECT_EQ(locator.GetMusicPath(), root + kMusic);
    EXPECT_EQ(locator.GetVolumeLabel(), "My iPod");
    // The sizes come from the file system that really holds the temporary folder, so only their
    // relation can be checked.
    EXPECT_GT(locator.GetTotalBytes(), 0u);
    EXPECT_LE(locator.GetFreeBytes(), locator.GetTotalBytes());
}

TEST(LinuxDriveQuery, RunsOnThisMachine)
{
    for (const DriveMount& mount : LinuxDriveQuery().ListMounts())
        EXPECT_EQ(mount.mountPoint.substr(0, 1), "/");
    // Without an argument the locator uses a query of its own. Whether a device is plugged in is
    // unknown here, so the checks hold for either outcome.
    CIPodLocator locator;
    const int32_t found = locator.Locate();
    EXPECT_EQ(locator.IsFound(), found);
    if (found == 1) {
        EXPECT_EQ(locator.GetMusicPath(), locator.GetRootPath() + kMusic);
    }
}

} // namespace
