#pragma once

#include "songs/CSongList.h"

#include <QDialog>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class QCloseEvent;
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
// stop; nothing else closes the box. The worker never waits for the box: it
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
    // QDialog::Accepted when the poll closed the box.
    int DoModal();

    // Escape: the box can be left only through its worker's end.
    void reject() override;

protected:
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
    // Called by the scan on the worker thread.
    void OnSongFound(CSongInfo* song) override;
    // The poll's tick: closes the box once the worker has ended.
    void PollWorker();
    // Stops the poll and joins the worker; only once the worker has ended.
    void EndWorker();
    static void SearchThreadProc(SearchThreadParams* params);

    CSongList* m_pSongs;
    const std::string* m_pRoot;
    QWidget* m_pOwner;
    QLabel* m_pCountText;
    std::thread m_thread;
    // Stored by the worker with release as its last touch of the dialog, so
    // a reader that sees it with acquire also sees the filled song list.
    std::atomic<int32_t> m_bFinished{0};
    int m_nTimer = 0;
    int32_t m_nFound = 0;
    // Songs reported by the worker, and whether a batch is on its way to
    // the window.
    std::atomic<int32_t> m_nReported{0};
    std::atomic<bool> m_bBatchPosted{false};
    // The worker's own: when and at which count it last posted a batch.
    std::chrono::steady_clock::time_point m_lastBatch;
    int32_t m_nLastBatch = 0;
};
