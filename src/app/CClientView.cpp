#include "app/CClientView.h"

#include "app/CMainPanel.h"

#include <QResizeEvent>

namespace {

// Below this the panel keeps its last size rather than crush its panes.
constexpr int kMinimumWidth = 100;
constexpr int kMinimumHeight = 200;

} // namespace

CClientView::CClientView(IDriveQuery& drives, QWidget* parent) : QFrame(parent), m_pPanel(new CMainPanel(drives, this))
{
    setProperty("controlId", 0xE900);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

void CClientView::resizeEvent(QResizeEvent* event)
{
    const QRect area = contentsRect();
    if (area.width() >= kMinimumWidth && area.height() >= kMinimumHeight)
        m_pPanel->setGeometry(area);
    QFrame::resizeEvent(event);
}
