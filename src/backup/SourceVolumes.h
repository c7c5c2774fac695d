#pragma once

#include <map>
#include <string>
#include <sys/types.h>

// Where a source file lies, in terms that outlast a remount: the volume it
// is on and its path below that volume's root.
struct SourceIdentity {
    // "ipod:<serial>" for an iPod that tells its serial number, else
    // "uuid:<file system UUID>", else "path:<the volume's root>".
    std::string volume;
    std::string path; // below the volume's root, "/" between names
};

// Names the volume of each source. The root of an iPod is the folder that
// holds iPod_Control; that of any other source the top of its file system.
// Folders already seen are remembered, so a run asks the disk once per folder.
class SourceVolumes {
public:
    // The identity of the file at path (on the file system device); empty
    // texts when its folder cannot be looked at.
    SourceIdentity Identify(const std::string& path, dev_t device);

private:
    struct Volume {
        std::string id;
        std::string root;
    };
    Volume Resolve(const std::string& folder, dev_t device);
    std::string UuidOf(dev_t device);

    std::map<std::string, Volume> m_folders;
    std::map<dev_t, std::string> m_uuids;
};

// The iPod's serial number from its iPod_Control/Device/SysInfo, or "" when
// the file is missing or does not tell it.
std::string ReadIPodSerial(const std::string& ipodRoot);
