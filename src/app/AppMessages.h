#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>

// The program's own window messages. Each travels as a posted QEvent whose
// type is the message number, carrying a word parameter and a long
// parameter.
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

class AppEvent : public QEvent {
public:
    AppEvent(AppMessage message, uintptr_t wParam, intptr_t lParam, uint64_t stamp = 0)
        : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam), m_stamp(stamp)
    {
    }

    AppMessage Message() const { return static_cast<AppMessage>(type()); }
    uintptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }
    // Which generation of groups or songs the references in the message
    // belong to, so a message queued before they were rebuilt is dropped.
    uint64_t Stamp() const { return m_stamp; }

private:
    uintptr_t m_wParam;
    intptr_t m_lParam;
    uint64_t m_stamp;
};

// Posts a message to receiver's thread queue; it is handled after the
// poster's own handler has returned.
inline void PostAppMessage(QObject* receiver, AppMessage message, uintptr_t wParam, intptr_t lParam,
                           uint64_t stamp = 0)
{
    QCoreApplication::postEvent(receiver, new AppEvent(message, wParam, lParam, stamp));
}
