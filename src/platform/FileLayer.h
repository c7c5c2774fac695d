#pragma once

#include <string>

// What a file operation of the backup came to. The engine tells apart only
// these classes of failure.
enum class FileOutcome {
    Ok,
    AlreadyExists, // EEXIST
    InvalidName,   // EINVAL, EILSEQ, ENAMETOOLONG: the file system refuses the name
    Other,
};

// The file operations the backup engine needs; tests put a double in its place.
class IFileLayer {
public:
    virtual ~IFileLayer() = default;
    virtual FileOutcome CreateFolder(const std::string& path) = 0;
    // True when any entry (file, folder, link) stands at exactly that path.
    virtual bool EntryExists(const std::string& path) = 0;
    // Copies source to destination. With failIfExists an existing destination
    // is left alone and AlreadyExists given. A file under the destination name
    // is always a complete copy: nothing half-written is ever left there.
    virtual FileOutcome CopyFile(const std::string& source, const std::string& destination, bool failIfExists) = 0;
};
