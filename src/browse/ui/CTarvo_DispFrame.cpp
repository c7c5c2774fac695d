/*
 * Lays out two panes in a splitter and carries messages between them. event picks the payload by
 * message number and calls the pane concerned; a change of marks is also summed up and posted on
 * to the parent. Searches and the group getters are forwarded to the category pane, whose
 * generation decides whether a list message still counts.
 */
#include "browse/ui/CTarvo_DispFrame.h"

#include "browse/ui/CTarvo_DetailWnd.h"
#include "browse/ui/CTarvo_KindWnd.h"
#include "messages/ui/AppMessages.h"
#include "songs/CSongInfo.h"

#include <QResizeEvent>
#include <QSplitter>

namespace {

constexpr int kCategoryWidth = 250;

} // namespace

// The splitter has to be initialised first, as both panes are built with it as their parent; the
// members are declared in that order.
CTarvo_DispFrame::CTarvo_DispFrame(QWidget* parent)
    : QWidget(parent),
      m_splitter(new QSplitter(Qt::Horizontal, this)),
      m_kind(new CTarvo_KindWnd(m_splitter)),
      m_detail(new CTarvo_DetailWnd(m_splitter))
{
    m_splitter->setProperty("controlId", 0xE900);
    m_splitter->setChildrenCollapsible(false);
    // The order of these two calls gives the indexes that the stretch factors and setSizes use: 0
    // for the category pane, 1 for the song pane.
    m_splitter->addWidget(m_kind);
    m_splitter->addWidget(m_detail);
    // The category pane keeps its width, dragged or not; the song pane takes
    // what a resize gives or takes.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
}

void CTarvo_DispFrame::resizeEvent(QResizeEvent* event)
{
    // No layout manages the splitter, so it is fitted to the frame by hand on every resize.
    m_splitter->setGeometry(rect());
    const QSize size = event->size();
    // Only the first resize with a real area sets the starting widths; doing it again would undo
    // the user's dragging.
    if (!m_bClientCreated && size.width() > 0 && size.height() > 0) {
        // Never more than half the width: 1000 gives 250, 400 gives 200.
        const int left = std::min(kCategoryWidth, size.width() / 2);
        m_splitter->setSizes({left, size.width() - left});
        m_bClientCreated = 1;
    }
    QWidget::resizeEvent(event);
}

CTarvo_PaneWnd* CTarvo_DispFrame::Pane(BrowsePane column) const
{
    if (column == BrowsePane::Category)
        return m_kind;
    return m_detail;
}

bool CTarvo_DispFrame::event(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case WM_APP_LIST_SONGS: {
        const ListSongs& message = PayloadOf<ListSongsMessage>(event);
        // A posted message can arrive after the generation has moved on. With stamp 3 against
        // generation 4 it is dropped and its group pointer is not followed, but it still counts as
        // handled.
        if (message.stamp == m_kind->GetGeneration())
            m_detail->ShowSongs(message.group);
        return true;
    }
    case WM_APP_LIST_SONG_GROUPS: {
        const ListSongGroups& message = PayloadOf<ListSongGroupsMessage>(event);
        if (message.stamp == m_kind->GetGeneration())
            m_detail->ShowSongGroups(message.groups);
        return true;
    }
    case WM_APP_CLEAR_PANE:
        Pane(PayloadOf<ClearPaneMessage>(event).pane)->ClearPane();
        return true;
    case WM_APP_SONG_SELECTION: {
        const SongSelection& message = PayloadOf<SongSelectionMessage>(event);
        m_kind->OnSongSelection(message.selected, message.songs);
        // Null songs are left out of the totals: songs of 3000 and 5000 bytes and one null give
        // count 2 and 8000 bytes. The bytes are added for ticking and unticking alike, so selected
        // goes along to tell which it was.
        SelectionTotals totals{message.selected, 0, 0};
        for (const CSongInfo* song : message.songs) {
            if (song != nullptr) {
                ++totals.count;
                totals.bytes += song->GetFileSize();
            }
        }
        if (totals.count > 0 && parentWidget() != nullptr)
            PostAppMessage<SelectionTotalsMessage>(parentWidget(), totals);
        return true;
    }
    default:
        // Everything else, resizing and painting included, has to reach QWidget.
        return QWidget::event(event);
    }
}

int32_t CTarvo_DispFrame::RunSearch(int32_t device, const std::string* root, int32_t& songCount,
                                    uint64_t& totalSize, int32_t& selectedCount, uint64_t& selectedSize)
{
    // Emptied before the search, so that rows from the last one do not stay on show beside new
    // groups.
    m_detail->ClearPane();
    return m_kind->RunSearch(device, root, songCount, totalSize, selectedCount, selectedSize);
}

const SongGroupList* CTarvo_DispFrame::GetGroups() const
{
    return m_kind->GetGroups();
}

int32_t CTarvo_DispFrame::GetCategory() const
{
    return m_kind->GetCategory();
}

const SongGroupList* CTarvo_DispFrame::GetBackupGroups() const
{
    return m_kind->GetBackupGroups();
}

int32_t CTarvo_DispFrame::GetBackupCategory() const
{
    return m_kind->GetBackupCategory();
}
