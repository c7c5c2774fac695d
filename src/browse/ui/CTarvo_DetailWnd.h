#pragma once

#include "browse/ui/CTarvo_PaneWnd.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QTableView;
class SongTableModel;

// The song pane: the songs the category pane chose, one row each with a
// check box that is the song's selection mark. The marks one command
// changes are posted to the browse frame as one WM_APP_SONG_SELECTION. A
// column click sorts by that column, turning its direction; the directions
// belong to the process and survive every fill, except the name column's,
// which each fill sets to ascending.
class CTarvo_DetailWnd : public CTarvo_PaneWnd {
    Q_OBJECT
public:
    // The song list, its one keyboard stop.
    QWidget* TabStop() const;
    static constexpr int IDC_SONG_LIST = 4112;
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
    // all rows, one message to the frame for all rows that change.
    void OnSongSelect();
    void OnSongSelectAll();
    void OnSongDeselect();
    void OnSongDeselectAll();

protected:
    // The list's keys: Space ticks or unticks the highlighted rows from any
    // column, Shift+F10 opens the menu like the Menu key.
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
    QTableView* m_pList;
};
