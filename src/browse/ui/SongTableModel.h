#pragma once

#include "songs/SongFilter.h"

#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSongInfo;

// One column of the song list: its title and its width in pixels.
struct SongColumn {
    const char* title;
    int width;
};

inline constexpr std::array<SongColumn, 8> kSongColumns{{
    {"名前", 120},
    {"アーティスト", 150},
    {"アルバム", 200},
    {"時間", 80},
    {"ジャンル", 80},
    {"ビットレート", 80},
    {"サンプルレート", 80},
    {"ファイル名", 500},
}};

// The rows of the song list: one borrowed song per row. Column 0 is
// checkable, and its check state is the song's selection mark itself, so the
// tick and the mark cannot disagree. A filter hides the rows whose songs it
// does not let through: the model's rows are those shown, every row number
// below is one of them, and a hidden row keeps its place in the order and its
// song its mark.
class SongTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column 0 with Qt::CheckStateRole: Qt::Checked selects the row's song,
    // Qt::Unchecked deselects it; any other value is ignored.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Adds songs (none of them null) after the last row, in their order;
    // those the filter does not let through are hidden.
    void AppendSongs(const std::vector<CSongInfo*>& songs);
    // Empties the list; the filter stays for the next songs.
    void Clear();
    // Shows the rows whose songs filter lets through, in the present order;
    // highlighted rows that stay shown stay highlighted.
    void SetFilter(SongFilter filter);
    // Orders the rows by column: ascending when direction is 1, descending
    // otherwise. Columns 3, 5 and 6 order by number (0 when unknown), the
    // others by the first 255 bytes of their text, or of the song's reading
    // of it (title, artist, album) where its tags give one. Rows with equal
    // keys keep their present order, and highlighted rows stay highlighted.
    void Sort(int column, int32_t direction);
    // Sets the selection mark of each of rows, in the given order, to
    // selected (1 or 0) where it differs, reports the songs changed, in that
    // order, through one MarksChanged (none when nothing changed), then has
    // every row of a changed song redrawn at once, wherever it stands.
    void SetMarks(const std::vector<int>& rows, int32_t selected);

signals:
    void MarksChanged(int32_t selected, const std::vector<CSongInfo*>& songs);

private:
    // The song of row, or none outside the rows.
    CSongInfo* GetSong(int row) const;
    // The text column shows for song.
    static std::string CellText(CSongInfo& song, int column);
    bool IsShown(CSongInfo& song) const;

    // Every song filled in, shown or hidden, in the present order.
    std::vector<CSongInfo*> m_songs;
    // The positions in m_songs of the rows shown, ascending.
    std::vector<int> m_shown;
    SongFilter m_filter;
};
