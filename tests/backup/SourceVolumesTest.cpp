// Where a source lies, in terms that outlast a remount: an iPod by its
// serial number and the path below its root, wherever it is mounted.
#include "TempDir.h"
#include "backup/SourceVolumes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Builds small iPod-like folder trees in a temporary directory and checks what ReadIPodSerial and
// SourceVolumes make of them. One test feeds SysInfo texts to the serial reader; the other hands
// file paths, with the device number DeviceOf gets from stat, to a single SourceVolumes object and
// compares the identities. A failed stat is recorded as a test failure without ending the test.
dev_t DeviceOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_dev;
}

TEST(SourceVolumes, TheIPodSerialFromSysInfo)
{
    const struct {
        const char* name;
        const char* sysInfo; // nullptr: no file
        const char* serial;
    } cases[] = {
        {"serial", "BoardHwName: iPod Q98\npszSerialNumber: 8K5331DCTXL\nModelNumStr: xA623\n", "8K5331DCTXL"},
        {"CR LF and blanks", "pszSerialNumber:   8K5331DCTXL  \r\n", "8K5331DCTXL"},
        {"only a FireWire GUID", "FirewireGuid: 0x000A27001ABCDEF0\n", "0x000A27001ABCDEF0"},
        {"the serial wins over the GUID", "FirewireGuid: 0x1\npszSerialNumber: ABC\n", "ABC"},
        {"a serial that is no text", "pszSerialNumber: A\x01" "B\n", ""},
        {"nothing known", "visibleBuildID: 0x1\n", ""},
        {"no file", nullptr, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Makes iPod_Control exist in every case, so "no file" means a missing SysInfo, not a
        // missing iPod folder.
        dir.Write("iPod_Control/Music/F00/A.mp3", "x");
        if (c.sysInfo != nullptr)
            dir.Write("iPod_Control/Device/SysInfo", c.sysInfo);
        EXPECT_EQ(ReadIPodSerial(dir.Path()), c.serial) << c.name;
    }
}

TEST(SourceVolumes, AnIPodIsKnownWhereverItIsMounted)
{
    TempDir dir;
    // Both mounts are plain folders at different depths on one file system, so the device number
    // cannot tell them apart.
    for (const char* mount : {"one", "two/deeper"}) {
        dir.Write(std::string(mount) + "/iPod_Control/Device/SysInfo", "pszSerialNumber: 8K5331DCTXL\n");
        dir.Write(std::string(mount) + "/iPod_Control/Music/F12/ABCD.mp3", "x");
    }
    SourceVolumes volumes;
    const std::string first = dir.Path() + "/one/iPod_Control/Music/F12/ABCD.mp3";
    const std::string second = dir.Path() + "/two/deeper/iPod_Control/Music/F12/ABCD.mp3";
    const SourceIdentity a = volumes.Identify(first, DeviceOf(first));
    const SourceIdentity b = volumes.Identify(second, DeviceOf(second));
    EXPECT_EQ(a.volume, "ipod:8K5331DCTXL");
    EXPECT_EQ(a.path, "iPod_Control/Music/F12/ABCD.mp3");
    EXPECT_EQ(b.volume, a.volume);
    EXPECT_EQ(b.path, a.path);

    // Elsewhere: the file system, and the path below its top.
    dir.Write("plain/F00/B.mp3", "x");
    const std::string plain = dir.Path() + "/plain/F00/B.mp3";
    const SourceIdentity c = volumes.Identify(plain, DeviceOf(plain));
    EXPECT_TRUE(c.volume.starts_with("uuid:") || c.volume.starts_with("path:")) << c.volume;
    // The added slash makes the match start at a whole path component: "F00/B.mp3" would pass,
    // "00/B.mp3" would not.
    EXPECT_TRUE(plain.ends_with("/" + c.path)) << c.path;
    // Asking the same object again must not change the answer.
    EXPECT_EQ(volumes.Identify(plain, DeviceOf(plain)).path, c.path);
}

} // namespace
