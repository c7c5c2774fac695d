#pragma once

#include "backup/BackupRecords.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// The modal box that reports a finished (or aborted) backup: how many songs
// were copied and their size, how many were already there, how many failed,
// and the failed songs as sorted lines, one per failed song. A run that
// ended early says so under the counts (why the destination ended it, or
// that it was stopped, and how many songs it did not try). A run that read
// its copies back says how many it found equal to their sources. What the run did
// beside copying (copies repaired, renamed, changed since made and kept,
// under earlier tags, the catalogue's problem) has a list of its own,
// apart from the failures. Each list is a keyboard stop while it holds
// lines: the highlighted line's whole path and reason show in a read-only
// box below both, and Ctrl+C copies the highlighted lines as
// "path<TAB>reason" lines. OK, Enter, Escape and the close box all close it.
class CBackupResultDlg : public QDialog {
    Q_OBJECT

public:
    explicit CBackupResultDlg(QWidget* owner);

    // Fills the box from m_pResult and shows it until it is closed.
    int DoModal();

    // Set by the creator before DoModal; borrowed.
    BackupResult* m_pResult = nullptr;
    // Where the copies went, shown beside "コピー先 :".
    std::string m_strDestination;
    // 1 when the run read its copies back: the box then says how many it
    // found equal to their sources.
    int32_t m_bVerify = 0;

protected:
    // The lists' Ctrl+C, and the detail box following the list in focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    // A line of list, path and reason kept for the box below and Ctrl+C.
    static void AddLine(QListWidget* list, const QString& text, const std::string& path, const std::string& reason,
                        const QString& tip);
    void AddNotices();
    // Shows the verified count under the others, moving what lies below down.
    void ShowVerified();
    // Shows the stop line and moves what lies below it down to make room.
    void ShowStop();
    void ShowDetail(const QListWidget* list);
    static void CopySelectedLines(const QListWidget* list);

    QLabel* m_pDestinationText;
    QLabel* m_pCopiedText;
    QLabel* m_pPresentText;
    QLabel* m_pVerifiedCaption;
    QLabel* m_pVerifiedText;
    QLabel* m_pStopText;
    QLabel* m_pFailedText;
    QWidget* m_pFailureBox;
    QListWidget* m_pFailureList;
    QListWidget* m_pNoticeList;
    QPlainTextEdit* m_pDetail;
};
