#pragma once

#include "platform/ui/WorkerThread.h"
#include "songs/CSongList.h"

#include <QDialog>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class QCloseEvent;
class QEvent;
class QLabel;
class QPaintEvent;
class QTimerEvent;
class CSearchProgressDlg;

// What the search worker starts with. The dialog allocates it; the worker
// frees it.
struct SearchThreadParams {
    CSearchProgressDlg* dialog; // the window to notify
    CSongList* songs;
    const std::string* root;
};

// The modal box shown while a search runs: a worker thread walks the root
// into the song list, the box counts the songs it reports, and a 500 ms poll
// closes the box once the worker has ended. "中断" only asks the worker to
// stop and says so in the box, which goes on painting while a slow read
// ends; nothing else closes the box. The worker never waits for the box: it
// counts each song itself and hands the count over in batches (every 50 ms
// or 256 songs), so the box's drawing never slows the search.
class CSearchProgressDlg : public QDialog, private ISongFoundListener {
    Q_OBJECT

public:
    // songs and root are borrowed and must outlive the dialog; owner is the
    // window whose client area the box covers from its top left corner (for
    // a main window, its central widget).
    CSearchProgressDlg(CSongList* songs, const std::string* root, QWidget* owner);

    // Runs the search and returns once the worker has ended and been joined;
    // QDialog::Accepted when the poll closed the box. A search that met
    // folders it could not read says so, with the list, before returning.
    int DoModal();

    // Escape: the box can be left only through its worker's end.
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnInitDialog();
    void OnOK();
    // The window's side of WM_APP_SEARCH_FOUND, on the window's thread: shows
    // the count reported so far.
    void OnSearchFound();
    void ShowCount();
    // The message box naming the folders the search could not read.
    void ShowUnreadable();
    // Called by the scan on the worker thread.
    void OnSongFound(CSongInfo* song) override;
    // The poll's tick: closes the box once the worker has ended.
    void PollWorker();
    static void SearchThreadProc(SearchThreadParams* params);

    CSongList* m_pSongs;
    const std::string* m_pRoot;
    QLabel* m_pMessage;
    QLabel* m_pCountText;
    int32_t m_nFound = 0;
    // Whether this run's worker was started, so the list is this run's.
    bool m_bSearched = false;
    // Songs reported by the worker, and whether a batch is on its way to
    // the window.
    std::atomic<int32_t> m_nReported{0};
    std::atomic<bool> m_bBatchPosted{false};
    // The worker's own: when and at which count it last posted a batch.
    std::chrono::steady_clock::time_point m_lastBatch;
    int32_t m_nLastBatch = 0;
    // Last, so it joins a worker before anything the worker touches goes.
    WorkerThread m_worker{*this};
};
