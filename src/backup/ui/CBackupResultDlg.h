#pragma once

#include "backup/BackupRecords.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;

// The modal box that reports a finished (or aborted) backup: how many songs
// were copied and their size, how many were already there, how many failed,
// and the failed songs as sorted lines. OK, Enter, Escape and the close box
// all close it.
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

private:
    void OnInitDialog();

    QLabel* m_pDestinationText;
    QLabel* m_pCopiedText;
    QLabel* m_pPresentText;
    QLabel* m_pFailedText;
    QListWidget* m_pFailureList;
};
