#pragma once

#include "backup/BackupRecords.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// The modal box that reports a finished (or aborted) backup: how many songs
// were copied and their size, how many were already there, how many failed,
// and the failed songs as sorted lines. The list is a keyboard stop: the
// highlighted line's whole path and reason show in a read-only box below it,
// and Ctrl+C copies the highlighted lines as "path<TAB>reason" lines. OK,
// Enter, Escape and the close box all close it.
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

protected:
    // The list's Ctrl+C.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    // A line of the list, path and reason kept for the box below and Ctrl+C.
    void AddLine(const QString& text, const std::string& path, const std::string& reason, const QString& tip);
    void ShowDetail();
    void CopySelectedLines() const;

    QLabel* m_pDestinationText;
    QLabel* m_pCopiedText;
    QLabel* m_pPresentText;
    QLabel* m_pFailedText;
    QListWidget* m_pFailureList;
    QPlainTextEdit* m_pDetail;
};
