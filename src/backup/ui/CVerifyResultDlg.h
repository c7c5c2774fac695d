#pragma once

#include "backup/BackupCheck.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;

// The modal box that reports a finished (or stopped) check of a backup
// folder: the folder, how many copies were found sound, damaged, missing
// and changed since they were made, after a stop how many were not checked,
// and the copies found wanting, one line each ("path : reason") in the
// catalogue's order, in a list like the backup result's failures. The list
// is a keyboard stop while it holds lines. OK, Enter, Escape and the close
// box all close it.
class CVerifyResultDlg : public QDialog {
    Q_OBJECT

public:
    explicit CVerifyResultDlg(QWidget* owner);

    // Fills the box from m_pResult and shows it until it is closed.
    int DoModal();

    // Set by the creator before DoModal; borrowed.
    const CheckResult* m_pResult = nullptr;
    // The folder checked, shown beside "確認したフォルダ :".
    std::string m_strDestination;

private:
    void OnInitDialog();

    QLabel* m_pDestinationText;
    QLabel* m_pOkText;
    QLabel* m_pDamagedText;
    QLabel* m_pMissingText;
    QLabel* m_pChangedText;
    QLabel* m_pStopText;
    QListWidget* m_pProblemList;
};
