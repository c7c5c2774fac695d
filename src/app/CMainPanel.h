#pragma once

#include <QFrame>

#include <memory>

class CControlPane;
struct BackupRequest;
class CTarvo_DispFrame;
class IDriveQuery;

// Splits the window between the browse frame above and the 100-pixel control
// strip below, and runs what they ask for: searches and selection totals.
class CMainPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kControlPaneHeight = 100;

    CMainPanel(IDriveQuery& drives, QWidget* parent = nullptr);

    // The menu commands: exactly what the control strip's buttons do.
    void OnSearchStart();
    void OnBackupStart();
    // "バックアップを確認...": asks for a backup folder, checks its copies
    // against its catalogue and shows what was found.
    void OnBackupCheck();

    CTarvo_DispFrame* BrowseFrame() const { return m_pBrowseFrame; }
    CControlPane* ControlPane() const { return m_pControlPane; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Runs the backup the control strip asked for, then shows its result.
    void OnStartBackup(std::unique_ptr<BackupRequest> request);

    CTarvo_DispFrame* m_pBrowseFrame;
    CControlPane* m_pControlPane;
};
