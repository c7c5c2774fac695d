#pragma once

#include "backup/BackupRecords.h"
#include "backup/SafeNames.h"
#include "platform/FileLayer.h"
#include "songs/SongGrouping.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CSongInfo;

// The names of one backup run: which name each copy and folder takes first,
// made from tags by the destination's rules, and which names the run has
// given out. Names made from tag texts are always single names inside their
// folder; no two songs of one run are given one name, letter case aside.
class CopyNaming {
public:
    // files is asked only for the names standing in a folder; rules are
    // those of the destination's names.
    CopyNaming(IFileLayer& files, const BackupRequest& request, NameRules rules);
    // Names alone, as a preview makes them: no folder is ever read, so
    // SpellingIn finds no name standing.
    CopyNaming(const BackupRequest& request, NameRules rules);

    NameRules Rules() const { return m_rules; }

    // The stem of a copy's name made from tags (template or title), or ""
    // when the copy keeps the source's file name.
    std::string TagStem(const CSongInfo& song, NameRules rules) const;
    // The file name song's copy takes first in a folder (windows: one that
    // Windows' rules made up front), given its TagStem.
    std::string FirstName(const CSongInfo& song, const std::string& stem, bool windows) const;
    // The names song's copy falls back to, in turn, when the drive refuses
    // the names from tags: the source's own file name (an iPod's are ASCII),
    // then its AsciiName, keeping its extension. Each a visible name; on a
    // drive Windows uses, made Windows' way.
    std::vector<std::string> FallbackNames(const CSongInfo& song, bool windows) const;
    // The name of the group folder song goes into (before a refusal cleans
    // it, or Windows' rules do).
    std::string GroupFolderName(const CSongInfo& song, NameRules rules) const;
    // The folders a template puts song's copy in, outermost first.
    std::vector<std::string> TemplateFolders(const CSongInfo& song, NameRules rules) const;

    // The catalogue's name for name in folder: its path below the destination.
    std::string CopyPath(const DestFolder& folder, const std::string& name) const;

    // The path of a folder key, and of a copy's name made from tags, in their
    // folder: the name cut to the name limit and cleaned of what can never be
    // in a name. 0 when there is no name to make (an empty title).
    int32_t MakeSafeFolderPath(const std::string& basePath, const std::string& folderName, std::string& path) const;
    int32_t MakeSafeTitlePath(const CSongInfo& song, const std::string& folderPath, std::string& path) const;

    // Gives name in folder to the song in hand: the claim to give back with
    // Release, or "" when an earlier song of the run holds it.
    std::string Claim(const DestFolder& folder, const std::string& name);
    void Release(const std::string& claim);

    // On a drive Windows uses, name as it is spelt in folder already (letter
    // case aside), or name when nothing there has it.
    std::string SpellingIn(const DestFolder& folder, const std::string& name);
    // On a drive Windows uses, the name a folder key takes in parent: made
    // Windows' way, spelt as a folder of that name stands already or as the
    // first key to make it.
    std::string FolderSpelling(const DestFolder& parent, const std::string& key);

private:
    IFileLayer* m_files; // none for names alone
    const BackupRequest& m_request;
    const SongCategory m_category;
    const NameRules m_rules;
    // Destination paths given out in this run, letter case folded, since FAT
    // destinations do not tell Intro.mp3 from intro.mp3.
    std::unordered_set<std::string> m_claimedPaths;
    // On a file system Windows uses: the spelling of each name standing in a
    // folder read so far and of each folder made in this run, by its path
    // with letter case folded (FoldedName). An NTFS drive mounted
    // case-sensitive would take Intro.mp3 beside intro.mp3, which Windows
    // cannot tell apart.
    std::unordered_map<std::string, std::string> m_spellings;
    std::unordered_set<std::string> m_listedFolders;
};
