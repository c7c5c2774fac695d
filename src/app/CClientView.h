#pragma once

#include <QFrame>

class CMainPanel;
class IDriveQuery;

// Fills the main window under its menu and holds the panel.
class CClientView : public QFrame {
    Q_OBJECT
public:
    CClientView(IDriveQuery& drives, QWidget* parent = nullptr);

    CMainPanel* Panel() const { return m_pPanel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CMainPanel* m_pPanel;
};
