#pragma once

#include <QMainWindow>

class CClientView;
class IDriveQuery;

// The main window: menu 128 over the client view.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(IDriveQuery& drives, QWidget* parent = nullptr);

    CClientView* ClientView() const { return m_pView; }

signals:
    // "バージョン情報(&A)..." was chosen; the application shows the about box.
    void AboutRequested();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    CClientView* m_pView;
    bool m_bFocusShown = false;
};
