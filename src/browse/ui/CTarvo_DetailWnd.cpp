#include "browse/ui/CTarvo_DetailWnd.h"

#include "browse/ui/CutCellTips.h"
#include "browse/ui/SongTableModel.h"
#include "messages/ui/AppMessages.h"
#include "platform/ui/DialogUnits.h"
#include "songs/CSongInfo.h"
#include "songs/SongFilter.h"

#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <numeric>

namespace {

// Around and between the filter's caption and box, in pixels.
constexpr int kFilterMargin = 3;

// One song pane exists per process, so its column directions are the
// process's.
std::array<int32_t, kSongColumns.size()> SortDirections{2, 2, 2, 2, 2, 2, 2, 2};

void AddPresentSongs(const SongGroup& group, std::vector<CSongInfo*>& songs)
{
    std::copy_if(group.begin(), group.end(), std::back_inserter(songs),
                 [](const CSongInfo* song) { return song != nullptr; });
}

} // namespace

CTarvo_DetailWnd::CTarvo_DetailWnd(QWidget* parent)
    : CTarvo_PaneWnd(parent),
      m_pModel(new SongTableModel(this)),
      m_pFilter(new QLineEdit(this)),
      m_pList(new QTableView(this))
{
    // The filter box reads like the control strip's lines: the pane's font,
    // its caption and a colon.
    auto* caption = new QLabel(QStringLiteral("絞り込み :"), this);
    caption->setProperty("controlId", IDC_SONG_FILTER_LABEL);
    caption->setFont(PaneFont());
    caption->setBuddy(m_pFilter);
    m_pFilter->setProperty("controlId", IDC_SONG_FILTER);
    m_pFilter->setFont(PaneFont());
    // Every keystroke filters at once: only the typed text is folded anew,
    // each song's texts were folded once and are kept.
    connect(m_pFilter, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_pModel->SetFilter(SongFilter(text.toStdString())); });
    m_pFilter->installEventFilter(this);

    m_pList->setProperty("controlId", IDC_SONG_LIST);
    m_pList->setModel(m_pModel);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setShowGrid(false);
    m_pList->setWordWrap(false);
    m_pList->setCornerButtonEnabled(false);

    // Japanese text takes IPAGothic's glyphs, in their Japanese forms, when
    // the default face has none, rather than whatever fallback the system picks.
    QFont font = m_pList->font();
    QStringList families = font.families();
    if (families.isEmpty())
        families.append(font.family());
    families.append(QStringLiteral("IPAGothic"));
    font.setFamilies(families);
    m_pList->setFont(font);

    // Rows of one fixed height spare the view measuring 50,000 of them.
    QHeaderView* rows = m_pList->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    const int indicator = m_pList->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, m_pList);
    rows->setDefaultSectionSize(std::max(m_pList->fontMetrics().height(), indicator) + 4);

    QHeaderView* columns = m_pList->horizontalHeader();
    for (size_t column = 0; column < kSongColumns.size(); ++column)
        columns->resizeSection(static_cast<int>(column), kSongColumns[column].width);
    // The sorted column shows its direction as the style draws it; no
    // column is sorted before the first fill.
    columns->setSortIndicatorShown(true);
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    m_pList->setItemDelegate(new CutCellTips(m_pList));
    // The view's own sorting stays off: the directions follow the program's
    // rule, not the header's.
    connect(columns, &QHeaderView::sectionClicked, this, &CTarvo_DetailWnd::OnColumnClick);
    // The menu belongs to the rows; a right click on the header opens none.
    columns->setContextMenuPolicy(Qt::PreventContextMenu);

    // Row by row for the keyboard: Tab leaves the list instead of walking
    // its cells, and Space works from any column.
    m_pList->setTabKeyNavigation(false);
    m_pList->installEventFilter(this);

    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CTarvo_DetailWnd::OnContextMenu);
    connect(m_pModel, &SongTableModel::MarksChanged, this, &CTarvo_DetailWnd::OnMarksChanged);

    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(kFilterMargin, kFilterMargin, kFilterMargin, kFilterMargin);
    filterRow->setSpacing(kFilterMargin);
    filterRow->addWidget(caption);
    filterRow->addWidget(m_pFilter, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(filterRow);
    layout->addWidget(m_pList, 1);
}

void CTarvo_DetailWnd::ShowSongs(const SongGroup* group)
{
    std::vector<CSongInfo*> songs;
    if (group != nullptr)
        AddPresentSongs(*group, songs);
    FillRows(songs);
}

void CTarvo_DetailWnd::ShowSongGroups(const SongGroupList* groups)
{
    std::vector<CSongInfo*> songs;
    for (int32_t index = 0; groups != nullptr && index < groups->GetCount(); ++index) {
        if (const SongGroup* group = groups->GetAt(index))
            AddPresentSongs(*group, songs);
    }
    FillRows(songs);
}

void CTarvo_DetailWnd::ClearPane()
{
    m_pModel->Clear();
}

void CTarvo_DetailWnd::FillRows(const std::vector<CSongInfo*>& songs)
{
    // Marks already set show as ticks without being reported again: the
    // check state is read from the mark.
    m_pModel->AppendSongs(songs);
    SortDirections[0] = 1;
    SortRows(0);
}

void CTarvo_DetailWnd::SortRows(int column)
{
    const int32_t direction = SortDirections[column];
    m_pModel->Sort(column, direction);
    m_pList->horizontalHeader()->setSortIndicator(column, direction == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CTarvo_DetailWnd::OnColumnClick(int column)
{
    if (column < 0 || column >= static_cast<int>(SortDirections.size()))
        return;
    SortDirections[column] = SortDirections[column] == 1 ? 2 : 1;
    SortRows(column);
}

std::unique_ptr<QMenu> CTarvo_DetailWnd::BuildContextMenu()
{
    if (m_pModel->rowCount() == 0)
        return nullptr;
    auto menu = std::make_unique<QMenu>(QStringLiteral("選択"), this);
    menu->setProperty("controlId", IDR_SONG_MENU);
    const auto addCommand = [&](const QString& text, int id, void (CTarvo_DetailWnd::*command)()) {
        QAction* action = menu->addAction(text);
        action->setProperty("controlId", id);
        connect(action, &QAction::triggered, this, command);
    };
    addCommand(QStringLiteral("選択"), ID_SONG_SELECT, &CTarvo_DetailWnd::OnSongSelect);
    addCommand(QStringLiteral("すべて選択"), ID_SONG_SELECT_ALL, &CTarvo_DetailWnd::OnSongSelectAll);
    menu->addSeparator();
    addCommand(QStringLiteral("選択を解除"), ID_SONG_DESELECT, &CTarvo_DetailWnd::OnSongDeselect);
    addCommand(QStringLiteral("すべて選択を解除"), ID_SONG_DESELECT_ALL, &CTarvo_DetailWnd::OnSongDeselectAll);
    return menu;
}

void CTarvo_DetailWnd::OnContextMenu(const QPoint& pos)
{
    if (std::unique_ptr<QMenu> menu = BuildContextMenu())
        menu->exec(m_pList->viewport()->mapToGlobal(pos));
}

bool CTarvo_DetailWnd::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched != m_pList && watched != m_pFilter) || event->type() != QEvent::KeyPress)
        return CTarvo_PaneWnd::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_pFilter) {
        // An empty box leaves Escape to whoever else wants it.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || m_pFilter->text().isEmpty())
            return false;
        m_pFilter->clear();
        return true;
    }
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
        ToggleHighlightedRows();
        return true;
    }
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
        const QModelIndex current = m_pList->currentIndex();
        const QRect row = current.isValid() ? m_pList->visualRect(current) : QRect();
        OnContextMenu(row.isValid() ? row.center() : QPoint(0, 0));
        return true;
    }
    return false;
}

void CTarvo_DetailWnd::ToggleHighlightedRows()
{
    std::vector<int> rows = HighlightedRows();
    const QModelIndex current = m_pList->currentIndex();
    if (rows.empty() && current.isValid())
        rows.push_back(current.row());
    if (rows.empty())
        return;
    // The row in hand decides: ticked, they all go unticked; else all ticked.
    const int lead = current.isValid() && std::binary_search(rows.begin(), rows.end(), current.row()) ? current.row()
                                                                                                       : rows.front();
    const bool ticked = m_pModel->index(lead, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_pModel->SetMarks(rows, ticked ? 0 : 1);
}

void CTarvo_DetailWnd::OnSongSelect()
{
    m_pModel->SetMarks(HighlightedRows(), 1);
}

// With a filter typed, "all" is every row shown: the songs it hides keep
// their marks, ticked or not.
void CTarvo_DetailWnd::OnSongSelectAll()
{
    m_pModel->SetMarks(AllRows(), 1);
}

void CTarvo_DetailWnd::OnSongDeselect()
{
    m_pModel->SetMarks(HighlightedRows(), 0);
}

void CTarvo_DetailWnd::OnSongDeselectAll()
{
    m_pModel->SetMarks(AllRows(), 0);
}

void CTarvo_DetailWnd::OnMarksChanged(int32_t selected, const std::vector<CSongInfo*>& songs)
{
    QWidget* splitter = parentWidget();
    QWidget* frame = splitter != nullptr ? splitter->parentWidget() : nullptr;
    if (frame != nullptr)
        PostAppMessage<SongSelectionMessage>(frame, {selected, songs});
}

std::vector<int> CTarvo_DetailWnd::HighlightedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_pList->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> CTarvo_DetailWnd::AllRows() const
{
    std::vector<int> rows(static_cast<size_t>(m_pModel->rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

QList<QWidget*> CTarvo_DetailWnd::TabStops() const
{
    return {m_pFilter, m_pList};
}
