#pragma once

#include "browse/ui/CTarvo_PaneWnd.h"

#include <QList>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

class QLineEdit;
class QMenu;
class QTableView;
class SongTableModel;

// The song pane: the songs the category pane chose, one row each with a
// check box that is the song's selection mark. The marks one command
// changes are posted to the browse frame as one WM_APP_SONG_SELECTION. A
// column click sorts by that column, turning its direction; the directions
// belong to the process and survive every fill, except the name column's,
// which each fill sets to ascending. The filter box above the list shows only
// the songs whose name, artist or album hold every word typed (SongFilter);
// it stays through every fill, and Escape in it empties it.
class CTarvo_DetailWnd : public CTarvo_PaneWnd {
    Q_OBJECT
public:
    // Its keyboard stops in Tab order: the filter box, then the song list.
    QList<QWidget*> TabStops() const;
    static constexpr int IDC_SONG_LIST = 4112;
    static constexpr int IDC_SONG_FILTER = 4113;
    static constexpr int IDC_SONG_FILTER_LABEL = 4114;
    static constexpr int IDR_SONG_MENU = 135;
    static constexpr int ID_SONG_SELECT = 32776;
    static constexpr int ID_SONG_DESELECT = 32777;
    static constexpr int ID_SONG_SELECT_ALL = 32780;
    static constexpr int ID_SONG_DESELECT_ALL = 32783;

    explicit CTarvo_DetailWnd(QWidget* parent = nullptr);

    // Append the present songs, then sort by name ascending.
    void ShowSongs(const SongGroup* group) override;
    void ShowSongGroups(const SongGroupList* groups) override;
    void ClearPane() override;

    // The context menu for the list as it stands, not yet shown; none while
    // the list is empty.
    std::unique_ptr<QMenu> BuildContextMenu();

    // The context menu's commands: tick or untick the highlighted rows or
    // all rows shown, one message to the frame for all rows that change.
    void OnSongSelect();
    void OnSongSelectAll();
    void OnSongDeselect();
    void OnSongDeselectAll();

protected:
    // The list's keys: Space ticks or unticks the highlighted rows from any
    // column, Shift+F10 opens the menu like the Menu key. The filter box's:
    // Escape empties it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRows(const std::vector<CSongInfo*>& songs);
    void ToggleHighlightedRows();
    void SortRows(int column);
    void OnColumnClick(int column);
    void OnContextMenu(const QPoint& pos);
    void OnMarksChanged(int32_t selected, const std::vector<CSongInfo*>& songs);
    std::vector<int> HighlightedRows() const;
    std::vector<int> AllRows() const;

    SongTableModel* m_pModel;
    QLineEdit* m_pFilter;
    QTableView* m_pList;
};
