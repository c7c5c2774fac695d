/*
 * Serves a table view from two arrays: every song in the present order, and the ascending
 * positions in it of the rows that pass the filter. Appending, filtering and sorting rebuild these
 * and announce the change to the views, carrying persistent indexes over where rows move. A tick
 * travels from setData through SetMarks into the song itself, where data reads it back, so no
 * second copy needs syncing. The song pointers are borrowed and followed on every read, so the
 * list has to be cleared before its songs are deleted.
 */
#include "browse/ui/SongTableModel.h"

#include "browse/ui/ShownText.h"
#include "songs/CSongInfo.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>
#include <utility>

namespace {

// Texts take part in ordering with at most this many leading bytes.
constexpr size_t kSortTextBytes = 255;

bool IsNumericColumn(int column)
{
    return column == 3 || column == 5 || column == 6;
}

uint32_t NumericKey(const CSongInfo& song, int column)
{
    // The default answers for column 6, so ask IsNumericColumn first: a text column would silently
    // get the sample rate.
    switch (column) {
    case 3:
        return song.GetDuration();
    case 5:
        return song.GetBitrate();
    default:
        return song.GetSampleRate();
    }
}

// The reading a text column is ordered by, "" where the song's tags give none.
std::string ReadingOf(const CSongInfo& song, int column)
{
    switch (column) {
    case 0:
        return song.GetTitleSort();
    case 1:
        return song.GetArtistSort();
    case 2:
        return song.GetAlbumSort();
    default:
        return "";
    }
}

bool IsTicked(const CSongInfo& song)
{
    return song.GetMark(MARK_SELECTED) != 0;
}

// Stable order of row positions by keys: ascending when direction is 1.
template <typename Key>
std::vector<int> SortedOrder(const std::vector<Key>& keys, int32_t direction)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Descending swaps the operands instead of reversing the ascending result, which would also
    // reverse equal keys. Keys {5, 7, 5} give {0, 2, 1} ascending and {1, 0, 2} descending: row 0
    // stays ahead of row 2 both times.
    if (direction == 1)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[b] < keys[a]; });
    return order;
}

} // namespace

int SongTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int SongTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(kSongColumns.size());
}

std::string SongTableModel::CellText(CSongInfo& song, int column)
{
    switch (column) {
    case 0: {
        std::string title = song.GetTitle();
        // Sort takes its fallback key from here too, so a song with neither title nor reading is
        // ordered by the file name it shows.
        return title.empty() ? song.GetDisplayFileName() : title;
    }
    case 1:
        return song.GetArtist();
    case 2:
        return song.GetAlbum();
    case 3:
        return song.GetDurationText();
    case 4:
        return song.GetGenre();
    case 5:
        return song.GetBitrateText();
    case 6:
        return song.GetSampleRateText();
    default:
        return song.GetFilePath();
    }
}

QVariant SongTableModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which GetSong returns null, so it needs no check of its
    // own.
    CSongInfo* song = GetSong(index.row());
    if (song == nullptr || index.column() < 0 || index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return ShownText(CellText(*song, index.column()));
    if (role == Qt::CheckStateRole && index.column() == 0)
        return IsTicked(*song) ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant SongTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kSongColumns[section].title);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags SongTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == 0 ? flags | Qt::ItemIsUserCheckable : flags;
}

bool SongTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != 0 || GetSong(index.row()) == nullptr)
        return false;
    const int state = value.toInt();
    if (state != Qt::Checked && state != Qt::Unchecked)
        return false;
    // SetMarks emits dataChanged itself, so nothing is emitted here; a tick that already has the
    // wanted state still counts as accepted.
    SetMarks({index.row()}, state == Qt::Checked ? 1 : 0);
    return true;
}

CSongInfo* SongTableModel::GetSong(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < m_shown.size() ? m_songs[m_shown[row]] : nullptr;
}

bool SongTableModel::IsShown(CSongInfo& song) const
{
    // An empty filter is tested first, which spares fetching the texts of every song.
    return m_filter.IsEmpty() || m_filter.Matches(song.GetFilterTexts());
}

void SongTableModel::AppendSongs(const std::vector<CSongInfo*>& songs)
{
    std::vector<int> added;
    for (CSongInfo* song : songs) {
        // The position is taken before the push. With three songs held and three added, the second
        // of them hidden, added becomes {3, 5}, so m_shown stays ascending.
        if (IsShown(*song))
            added.push_back(static_cast<int>(m_songs.size()));
        m_songs.push_back(song);
    }
    // Hidden songs are already stored by now, but an insertion of no rows must not be announced:
    // its last row would precede its first.
    if (added.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    m_shown.insert(m_shown.end(), added.begin(), added.end());
    endInsertRows();
}

void SongTableModel::Clear()
{
    beginResetModel();
    m_songs.clear();
    m_shown.clear();
    endResetModel();
}

void SongTableModel::SetFilter(SongFilter filter)
{
    m_filter = std::move(filter);
    std::vector<int> shown;
    for (size_t position = 0; position < m_songs.size(); ++position) {
        if (IsShown(*m_songs[position]))
            shown.push_back(static_cast<int>(position));
    }
    // A blank typed, or a word that hides nothing more, changes no row.
    if (shown == m_shown)
        return;

    // Emitted before the persistent indexes are read, because selection models save their
    // selection as such indexes in answer to it.
    emit layoutAboutToBeChanged();
    // Maps a song's position to its new row. If all of four songs were shown and now {1, 3} are,
    // rowAt is {-1, 0, -1, 1}: an index on row 3 moves to row 1, and one on row 0 becomes invalid.
    std::vector<int> rowAt(m_songs.size(), -1);
    for (size_t row = 0; row < shown.size(); ++row)
        rowAt[shown[row]] = static_cast<int>(row);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const int row = index.isValid() ? rowAt[m_shown[index.row()]] : -1;
        to.append(row >= 0 ? createIndex(row, index.column()) : QModelIndex());
    }
    // Replaced only after the loop above, which needs the old m_shown to turn old rows into
    // positions.
    m_shown = std::move(shown);
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void SongTableModel::Sort(int column, int32_t direction)
{
    // Hidden songs are sorted as well, so lifting the filter later reveals them in their right
    // places.
    const size_t count = m_songs.size();
    std::vector<int> order;
    if (IsNumericColumn(column)) {
        std::vector<uint32_t> keys(count);
        for (size_t row = 0; row < count; ++row)
            keys[row] = NumericKey(*m_songs[row], column);
        order = SortedOrder(keys, direction);
    } else {
        // Plain byte order of UTF-8 is code-point order; a song's reading
        // stands in for its text where the tags give one.
        std::vector<std::string> keys(count);
        for (size_t row = 0; row < count; ++row) {
            keys[row] = ReadingOf(*m_songs[row], column);
            if (keys[row].empty())
                keys[row] = CellText(*m_songs[row], column);
            // The cut may split a multibyte character, which is harmless because keys are only
            // compared, never shown.
            if (keys[row].size() > kSortTextBytes)
                keys[row].resize(kSortTextBytes);
        }
        order = SortedOrder(keys, direction);
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<CSongInfo*> sorted(count);
    std::vector<int> newPosition(count);
    // newPosition is the inverse of order. With order {2, 0, 1} it becomes {1, 2, 0}; if positions
    // {0, 2} were shown, they move to 1 and 0, so m_shown becomes {0, 1} and old row 0 becomes row
    // 1.
    for (size_t position = 0; position < count; ++position) {
        sorted[position] = m_songs[order[position]];
        newPosition[order[position]] = static_cast<int>(position);
    }
    // The rows shown stay the same songs, in the new order.
    std::vector<bool> isShown(count, false);
    for (const int position : m_shown)
        isShown[newPosition[position]] = true;
    std::vector<int> shown;
    shown.reserve(m_shown.size());
    std::vector<int> rowAt(count, -1);
    // Walking the new positions upwards keeps shown ascending without another sort.
    for (size_t position = 0; position < count; ++position) {
        if (isShown[position]) {
            rowAt[position] = static_cast<int>(shown.size());
            shown.push_back(static_cast<int>(position));
        }
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const int row = index.isValid() ? rowAt[newPosition[m_shown[index.row()]]] : -1;
        to.append(row >= 0 ? createIndex(row, index.column()) : QModelIndex());
    }
    m_songs = std::move(sorted);
    m_shown = std::move(shown);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SongTableModel::SetMarks(const std::vector<int>& rows, int32_t selected)
{
    int first = -1;
    int last = -1;
    std::vector<CSongInfo*> changed;
    for (const int row : rows) {
        CSongInfo* song = GetSong(row);
        // The mark is written at once, so a repeated row, or a second row of the same song, is
        // found already set and the song is reported once.
        if (song == nullptr || IsTicked(*song) == (selected != 0))
            continue;
        song->SetMark(MARK_SELECTED, selected);
        changed.push_back(song);
        // Rows may come in any order, so both ends of the range are tracked.
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (changed.empty())
        return;
    // A song in two playlists has a row in each: its other rows shown change
    // with it, in the same one redraw. Rows that already span the list need no look.
    if (first > 0 || last < rowCount() - 1) {
        const std::unordered_set<const CSongInfo*> songs(changed.begin(), changed.end());
        for (int row = 0; row < rowCount(); ++row) {
            // Rows within the range are redrawn anyway. If row 4 of ten changed and its song also
            // stands in row 8, the range grows to 4 through 8; unchanged rows between are merely
            // redrawn.
            if ((row < first || row > last) && songs.contains(GetSong(row))) {
                first = std::min(first, row);
                last = std::max(last, row);
            }
        }
    }
    // Receivers find the marks already set. One called directly must not add, remove or reorder
    // rows, since first and last are still used below.
    emit MarksChanged(selected, changed);
    emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
}
