#include "browse/ui/CTarvo_KindWnd.h"

#include "browse/ui/ShownText.h"
#include "library/IPodLibrary.h"
#include "messages/ui/AppMessages.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/UserPrompts.h"
#include "search/ui/CSearchProgressDlg.h"

#include <QApplication>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QTabBar>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <unordered_set>

namespace {

constexpr int kTabHeight = 30;
// Item data of "すべて"; a group item holds its group's index.
constexpr int kAllGroups = -1;
const char* const kNoPlaylists = "この iPod にはプレイリストがありません";

// Narrower tab margins, so that the four tabs fit the pane's usual width
// (250 pixels) and none hides behind scroll arrows: half the style's own on
// each side of the caption. The tab bar sizes its tabs and places their
// captions by the same margin, so a caption is never cut.
class NarrowTabStyle : public QProxyStyle {
public:
    explicit NarrowTabStyle(QObject* owner) : QProxyStyle(QApplication::style()->name()) { setParent(owner); }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

QWidget* FrameOf(QWidget* pane)
{
    QWidget* splitter = pane->parentWidget();
    return splitter != nullptr ? splitter->parentWidget() : nullptr;
}

} // namespace

CTarvo_KindWnd::CTarvo_KindWnd(QWidget* parent)
    : CTarvo_PaneWnd(parent), m_tabs(new QTabBar(this)), m_tree(new QTreeWidget(this))
{
    // Made after the tabs, so it outlives them.
    m_tabs->setStyle(new NarrowTabStyle(this));
    m_tabs->setProperty("controlId", 4097);
    m_tabs->setFont(PaneFont());
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    for (const char* caption : {"歌手", "アルバム", "ジャンル", "プレイリスト"})
        m_tabs->addTab(QString::fromUtf8(caption));
    // Should a large font still need them, the scroll arrows take no focus:
    // Tab goes from the tabs to the tree.
    for (QWidget* arrow : m_tabs->findChildren<QWidget*>())
        arrow->setFocusPolicy(Qt::NoFocus);

    m_tree->setProperty("controlId", 4098);
    m_tree->setFont(PaneFont());
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setDragEnabled(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // A label wider than the pane scrolls instead of being cut; its tooltip
    // shows it whole too.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    connect(m_tabs, &QTabBar::currentChanged, this, &CTarvo_KindWnd::OnTabChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentItemChanged(current); });

    FillTree();
}

CTarvo_KindWnd::~CTarvo_KindWnd()
{
    // The tree's items refer to the groups: they go first.
    ClearTree();
    FreeGroups(m_groups);
    FreeGroups(m_artistGroups);
}

void CTarvo_KindWnd::resizeEvent(QResizeEvent* event)
{
    const QRect area = rect();
    m_tabs->setGeometry(0, 0, area.width(), kTabHeight);
    m_tree->setGeometry(0, kTabHeight, area.width(), std::max(0, area.height() - kTabHeight));
    CTarvo_PaneWnd::resizeEvent(event);
}

void CTarvo_KindWnd::ClearTree()
{
    // Emptying the tree moves the current item; that must request nothing.
    m_filling = true;
    m_tree->clear();
    m_filling = false;
    ++m_generation;
}

void CTarvo_KindWnd::FillTree()
{
    ClearTree();
    if (!m_bHasResults) {
        new QTreeWidgetItem(m_tree, QStringList(QString::fromUtf8("検索してください")));
        return;
    }
    QList<QTreeWidgetItem*> children;
    children.reserve(m_groups.GetCount());
    for (int32_t i = 0; i < m_groups.GetCount(); ++i) {
        const SongGroup* group = m_groups.GetAt(i);
        if (group == nullptr || group->empty() || group->front() == nullptr)
            continue;
        const GroupStats stats = GetGroupStats(*group);
        const QString label = GroupLabel(i);
        auto* item = new QTreeWidgetItem(QStringList(label));
        item->setToolTip(0, label);
        item->setData(0, Qt::UserRole, i);
        children.append(item);
        if (m_category != SONG_CATEGORY_PLAYLIST) {
            m_totals.songCount += stats.songCount;
            m_totals.totalSize += stats.totalSize;
            m_totals.selectedCount += stats.selectedCount;
            m_totals.selectedSize += stats.selectedSize;
        }
    }
    // Playlists hold some songs, some twice: the totals are the songs'.
    if (m_category == SONG_CATEGORY_PLAYLIST)
        for (int32_t i = 0; i < m_artistGroups.GetCount(); ++i) {
            const GroupStats stats = GetGroupStats(*m_artistGroups.GetAt(i));
            m_totals.songCount += stats.songCount;
            m_totals.totalSize += stats.totalSize;
            m_totals.selectedCount += stats.selectedCount;
            m_totals.selectedSize += stats.selectedSize;
        }
    if (m_category == SONG_CATEGORY_PLAYLIST && children.isEmpty()) {
        // 「すべて」 over nothing would look like a fault: the tab says why
        // it is empty, and the songs of the last tab go.
        new QTreeWidgetItem(m_tree, QStringList(QString::fromUtf8(kNoPlaylists)));
        if (QWidget* frame = FrameOf(this))
            PostAppMessage<ClearPaneMessage>(frame, {BrowsePane::Songs});
        return;
    }
    m_filling = true;
    auto* all = new QTreeWidgetItem(m_tree, QStringList(QString::fromUtf8("すべて")));
    all->setData(0, Qt::UserRole, kAllGroups);
    all->addChildren(children);
    all->setExpanded(true);
    m_filling = false;
    m_tree->setCurrentItem(all);
}

int32_t CTarvo_KindWnd::RunSearch(int32_t, const std::string* root, int32_t& songCount, uint64_t& totalSize,
                                  int32_t& selectedCount, uint64_t& selectedSize)
{
    if (root == nullptr)
        return 0;
    m_bHasResults = 0;
    m_totals = {};
    ClearTree();
    // The search deletes the songs the groups point at.
    FreeGroups(m_groups);
    FreeGroups(m_artistGroups);

    CSearchProgressDlg dialog(&m_songs, root, window());
    dialog.DoModal();

    m_category = m_tabs->currentIndex();
    // A search that found no playlists leaves their tab for the songs by
    // artist; the tab change is this pane's own, so it regroups nothing.
    if (m_category == SONG_CATEGORY_PLAYLIST && m_songs.GetPlaylists().empty()) {
        m_category = SONG_CATEGORY_ARTIST;
        m_tabs->setCurrentIndex(m_category);
    }
    Group();
    m_bHasResults = 1;
    FillTree();
    if (!m_songs.GetLibraryProblem().empty())
        UserPrompts().ShowMessage(window(),
                                  QString::fromUtf8(kLibraryUnreadable) + "\n(" +
                                      QString::fromStdString(m_songs.GetLibraryProblem()) + ")",
                                  QString::fromUtf8("iPod のライブラリ"), PromptButtons::Ok, PromptIcon::Warning);
    songCount = m_totals.songCount;
    totalSize = m_totals.totalSize;
    selectedCount = m_totals.selectedCount;
    selectedSize = m_totals.selectedSize;
    return 1;
}

void CTarvo_KindWnd::OnTabChanged(int index)
{
    if (index < 0 || index > SONG_CATEGORY_PLAYLIST || index == m_category)
        return;
    m_category = index;
    m_totals = {};
    Group();
    FillTree();
}

void CTarvo_KindWnd::Group()
{
    BuildGroups(m_songs, m_groups, static_cast<SongCategory>(m_category));
    if (m_category == SONG_CATEGORY_PLAYLIST)
        BuildGroups(m_songs, m_artistGroups, SONG_CATEGORY_ARTIST);
    else
        FreeGroups(m_artistGroups);
}

QString CTarvo_KindWnd::GroupLabel(int32_t index) const
{
    const SongGroup& group = *m_groups.GetAt(index);
    const GroupStats stats = GetGroupStats(group);
    const std::string key = m_category == SONG_CATEGORY_PLAYLIST
        ? m_groups.GetName(index)
        : GetGroupKey(*group.front(), static_cast<SongCategory>(m_category));
    return ShownText(FormatGroupLabel(stats.selectedCount, stats.songCount, key));
}

void CTarvo_KindWnd::OnCurrentItemChanged(QTreeWidgetItem* current)
{
    if (m_filling || current == nullptr)
        return;
    const QVariant data = current->data(0, Qt::UserRole);
    QWidget* frame = FrameOf(this);
    if (!data.isValid() || frame == nullptr)
        return;
    PostAppMessage<ClearPaneMessage>(frame, {BrowsePane::Songs});
    const int index = data.toInt();
    if (index == kAllGroups)
        PostAppMessage<ListSongGroupsMessage>(frame, {&m_groups, m_generation});
    else
        PostAppMessage<ListSongsMessage>(frame, {m_groups.GetAt(index), m_generation});
}

void CTarvo_KindWnd::OnSongSelection(int32_t, const std::vector<CSongInfo*>& songs)
{
    QTreeWidgetItem* current = m_tree->currentItem();
    if (current == nullptr || !current->data(0, Qt::UserRole).isValid())
        return;
    const int index = current->data(0, Qt::UserRole).toInt();
    std::vector<int32_t> stale;
    if (m_category == SONG_CATEGORY_PLAYLIST) {
        // A song may stand in several playlists: all that hold one of songs
        // are relabelled, whichever is on show.
        const std::unordered_set<const CSongInfo*> changed(songs.begin(), songs.end());
        for (int32_t i = 0; i < m_groups.GetCount(); ++i) {
            const SongGroup* group = m_groups.GetAt(i);
            if (group != nullptr
                && std::any_of(group->begin(), group->end(), [&](const CSongInfo* song) { return song != nullptr && changed.contains(song); }))
                stale.push_back(i);
        }
    } else if (index != kAllGroups) {
        // The group on show.
        if (std::any_of(songs.begin(), songs.end(), [](const CSongInfo* song) { return song != nullptr; }))
            stale.push_back(index);
    } else {
        // With 「すべて」 current each song's own group.
        std::vector<bool> seen(static_cast<size_t>(m_groups.GetCount()), false);
        for (const CSongInfo* song : songs) {
            const int32_t group = song != nullptr ? m_groups.GetGroupIndex(song) : -1;
            if (group >= 0 && !seen[static_cast<size_t>(group)]) {
                seen[static_cast<size_t>(group)] = true;
                stale.push_back(group);
            }
        }
        std::sort(stale.begin(), stale.end());
    }
    Relabel(stale);
}

void CTarvo_KindWnd::Relabel(const std::vector<int32_t>& indexes)
{
    QTreeWidgetItem* all = m_tree->topLevelItemCount() > 0 ? m_tree->topLevelItem(0) : nullptr;
    if (all == nullptr || indexes.empty())
        return;
    // Sized to its contents, the column would be measured again after every
    // label: thousands of labels would cost thousands of passes over the tree.
    // It is measured once, after the last.
    QHeaderView* header = m_tree->header();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    for (const int32_t index : indexes) {
        const SongGroup* group = m_groups.GetAt(index);
        if (group == nullptr || group->empty() || group->front() == nullptr)
            continue;
        // Children stand in group order; find the one of this group.
        for (int child = std::min(index, all->childCount() - 1); child >= 0; --child) {
            QTreeWidgetItem* item = all->child(child);
            if (item->data(0, Qt::UserRole).toInt() == index) {
                const QString label = GroupLabel(index);
                item->setText(0, label);
                item->setToolTip(0, label);
                break;
            }
        }
    }
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

QList<QWidget*> CTarvo_KindWnd::TabStops() const
{
    return {m_tabs, m_tree};
}
