#pragma once

#include "backup/BackupRecords.h"
#include "backup/BackupTally.h"
#include "backup/BackupTarget.h"
#include "backup/CopyNaming.h"
#include "backup/CopyOutcome.h"
#include "backup/WaitingRecords.h"
#include "platform/FileLayer.h"

#include <deque>
#include <string>
#include <vector>

class CSongInfo;

// The folders a run copies into: a group's folder, the folders a template
// gives, or the destination itself. Each is opened once (made when missing,
// never through a link), and left once its songs are done: its copies' names
// are flushed to disk, with those of folders the run made outward to the
// destination, and only then are the copies' records kept. A flush that fails
// fails its copies after all.
class BackupFolders {
public:
    BackupFolders(IFileLayer& files, BackupTarget& target, const BackupRequest& request, CopyNaming& naming,
                  BackupTally& tally, WaitingRecords& records);

    // Where the song in hand goes: its folder, and the list its copy joins
    // once named; or, when the folder cannot be had, the failure of its songs.
    struct InHand {
        const DestFolder* folder = nullptr;
        std::vector<CSongInfo*>* copies = nullptr;
        CopyOutcome failure;
        // The folder, or one around it, took a fallback name (OpenFolder).
        bool renamed = false;
        std::string wanted; // the folder's path as its keys give it
    };

    // The folder of the group in hand, for its first song to copy: the
    // group's key in the destination, or the destination itself (sameFolder).
    InHand EnterGroup(const CSongInfo& song);
    // The group in hand is done.
    void LeaveGroup();

    // Whether entering the template folders names would leave folders entered.
    bool WouldLeave(const std::vector<std::string>& names) const;
    // Leaves the entered folders not on the way to names, and enters (and
    // makes) those that are.
    InHand EnterTemplateFolders(const std::vector<std::string>& names);

    // The run is done: every folder is left, the destination too.
    void Finish();

private:
    // Opens the folder key in parent, made when missing; a key that can
    // never be a name, or that the file system refuses, is cleaned; when the
    // cleaned name is refused too, the folder takes key's AsciiName
    // (renamed), the same on every run.
    FileResult OpenFolder(const DestFolder& parent, const std::string& key, DestFolder& folder, bool& renamed);
    // A failure for every song bound for the destination when it could not
    // be opened; else Ok.
    InHand DestinationFailure() const;
    // How many of the entered template folders lie on the way to names.
    size_t SharedLevels(const std::vector<std::string>& names) const;
    // Leaves the entered template folders below the first keep.
    void LeaveFolders(size_t keep);
    // Flushes the folders around the entered folder level that hold the
    // names of new folders, so its copies last.
    bool FlushAround(size_t level, const std::vector<CSongInfo*>& copies);
    // Flushes folder so the copies made in it last; if that fails, those
    // copies count as failed after all, and a destination that takes no
    // more ends the run. Gives true when flushed.
    bool Flush(const DestFolder& folder, const std::vector<CSongInfo*>& copies);

    IFileLayer& m_files;
    BackupTarget& m_target;
    const BackupRequest& m_request;
    CopyNaming& m_naming;
    BackupTally& m_tally;
    WaitingRecords& m_records;
    // Copies made straight in the destination, flushed with it at the end.
    std::vector<CSongInfo*> m_destinationCopies;
    // The group in hand's own folder, once entered, and its copies.
    bool m_bGroupEntered = false;
    DestFolder m_groupFolder;
    std::vector<CSongInfo*> m_groupCopies;
    // With a template: the folders entered, outermost first, each with the
    // copies made in it. A deque, so a folder stays where it is while deeper
    // ones come and go.
    struct TemplateFolder {
        std::string key;
        DestFolder folder;
        std::vector<CSongInfo*> copies;
        bool renamed = false; // it or one around it
        std::string wanted;
    };
    std::deque<TemplateFolder> m_chain;
};
