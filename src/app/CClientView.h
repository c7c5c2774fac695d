#pragma once

#include <QSize>

#include <QFrame>

class CMainPanel;
class IDriveQuery;

// Fills the main window under its menu and holds the panel.
class CClientView : public QFrame {
    Q_OBJECT
public:
    // The smallest client area at which the whole control strip shows (its
    // controls end 770 pixels in; two 2-pixel frames around it) above a
    // usable tree and list.
    static constexpr QSize kMinimumPanelSize{780, 320};

    CClientView(IDriveQuery& drives, QWidget* parent = nullptr);

    CMainPanel* Panel() const { return m_pPanel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CMainPanel* m_pPanel;
};
