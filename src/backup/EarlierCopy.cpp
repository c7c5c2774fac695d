/*
 * Holds a catalogue record against the source and then against the disk, cheapest test first: the
 * source's path, size and time, the folders down to the copy, the file's own size and time, and
 * its contents only with verify. The first test that fails answers false.
 */
#include "backup/EarlierCopy.h"

#include "backup/CopyPolicy.h"

#include <algorithm>
#include <optional>
#include <vector>

bool EarlierCopyHolds(IFileLayer& files, BackupTarget& target, const std::string& path, const SongSource& source,
                      bool verify)
{
    const std::optional<CopyRecord> record = target.catalogue.Find(path);
    if (!record || record->volume != source.id.volume || record->source != source.id.path
        || source.facts.size != record->size || source.facts.time != record->sourceTime)
        return false;
    std::vector<DestFolder> folders;
    // One slot for each folder ("a/b/c.mp3" takes 2), so that emplace_back never moves the
    // elements: at points into this vector.
    folders.reserve(static_cast<size_t>(std::count(path.begin(), path.end(), '/')));
    const DestFolder* at = &target.folder;
    size_t start = 0;
    for (size_t slash = 0; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        folders.emplace_back();
        if (!files.FindSubfolder(*at, path.substr(start, slash - start), folders.back()).Ok())
            return false;
        at = &folders.back();
    }
    const std::string file = path.substr(start);
    NameInHand name{at->Path() + "/" + file, path, {}, record};
    if (!files.Look(*at, file, name.entry).Ok() || !name.entry.regular || !KeptTime(name.entry.time, record->copyTime)
        || name.entry.size != record->size)
        return false;
    if (!verify)
        return true;
    FileEvidence evidence(files, *at, file, source.path);
    return VerifyOwnCopy(name, *record, source, evidence).action == Verdict::Action::Present;
}
