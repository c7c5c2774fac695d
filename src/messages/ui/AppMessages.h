#pragma once

#include "backup/BackupRecords.h"
#include "songs/SongGrouping.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CSongInfo;

// The program's own window messages. Each travels as a posted QEvent whose
// type is the message number and which carries exactly its own payload, so
// the compiler checks what a poster hands over and what a handler takes out.
enum AppMessage : int {
    WM_APP_LIST_SONGS = 0x8001,
    WM_APP_LIST_SONG_GROUPS = 0x8002,
    WM_APP_CLEAR_PANE = 0x8003,
    WM_APP_SONG_SELECTION = 0x800A,
    WM_APP_START_SEARCH = 0x8014,
    WM_APP_START_BACKUP = 0x8015,
    WM_APP_SELECTION_TOTALS = 0x801E,
    WM_APP_SEARCH_FOUND = 0x8028,
};

// A message numbered Message, carrying a Payload.
template <AppMessage Message, typename Payload>
class AppEvent final : public QEvent {
public:
    using Carried = Payload;
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(Message);

    explicit AppEvent(Payload carried) : QEvent(kType), payload(std::move(carried)) {}

    Payload payload;
};

// One group's songs for the song pane.
struct ListSongs {
    const SongGroup* group;
    // The generation of groups the reference belongs to, so a request queued
    // before the groups were rebuilt is dropped.
    uint64_t stamp;
};
using ListSongsMessage = AppEvent<WM_APP_LIST_SONGS, ListSongs>;

// Every group's songs for the song pane.
struct ListSongGroups {
    const SongGroupList* groups;
    uint64_t stamp; // as in ListSongs
};
using ListSongGroupsMessage = AppEvent<WM_APP_LIST_SONG_GROUPS, ListSongGroups>;

// The browse panes by their column in the splitter.
enum class BrowsePane : int32_t { Category = 0, Songs = 1 };

struct ClearPane {
    BrowsePane pane;
};
using ClearPaneMessage = AppEvent<WM_APP_CLEAR_PANE, ClearPane>;

// The marks of songs set (selected is 1) or cleared (0), one message per
// command however many songs it changed, so that labels and totals are
// redrawn once.
struct SongSelection {
    int32_t selected;
    std::vector<CSongInfo*> songs;
};
using SongSelectionMessage = AppEvent<WM_APP_SONG_SELECTION, SongSelection>;

// The root is the control pane's own text, read when the message is handled.
struct StartSearch {
    int32_t device; // 1 for the device's music folder, 0 for a folder the user gave
    const std::string* root;
};
using StartSearchMessage = AppEvent<WM_APP_START_SEARCH, StartSearch>;

// The request belongs to the message until its handler takes it.
struct StartBackup {
    std::unique_ptr<BackupRequest> request;
};
using StartBackupMessage = AppEvent<WM_APP_START_BACKUP, StartBackup>;

// What a batch of mark changes does to the selection totals: count songs
// of bytes in all selected (selected is 1) or deselected.
struct SelectionTotals {
    int32_t selected;
    int32_t count;
    uint64_t bytes;
};
using SelectionTotalsMessage = AppEvent<WM_APP_SELECTION_TOTALS, SelectionTotals>;

// A batch of found songs is waiting to be counted; the count itself is the
// search box's own.
struct SearchFound {};
using SearchFoundMessage = AppEvent<WM_APP_SEARCH_FOUND, SearchFound>;

// Posts a message to receiver's thread queue; it is handled after the
// poster's own handler has returned.
template <typename Message>
void PostAppMessage(QObject* receiver, typename Message::Carried payload)
{
    QCoreApplication::postEvent(receiver, new Message(std::move(payload)));
}

// The payload of event, which the caller has found to be a Message by its
// type.
template <typename Message>
typename Message::Carried& PayloadOf(QEvent* event)
{
    Q_ASSERT(event->type() == Message::kType);
    return static_cast<Message*>(event)->payload;
}
