#pragma once

#include <QList>

#include "browse/ui/CTarvo_PaneWnd.h"
#include "songs/CSongList.h"
#include "songs/SongGrouping.h"

#include <cstdint>
#include <vector>

class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

// The four results of a search.
struct SearchTotals {
    int32_t songCount = 0;
    uint64_t totalSize = 0;
    int32_t selectedCount = 0;
    uint64_t selectedSize = 0;
};

// The left browse pane: category tabs over a tree of groups. It owns the
// songs of the last search and their groups.
class CTarvo_KindWnd : public CTarvo_PaneWnd {
    Q_OBJECT
public:
    // Its keyboard stops in Tab order: the tabs, then the tree.
    QList<QWidget*> TabStops() const;
    explicit CTarvo_KindWnd(QWidget* parent = nullptr);
    ~CTarvo_KindWnd() override;

    int32_t RunSearch(int32_t device, const std::string* root, int32_t& songCount, uint64_t& totalSize,
                      int32_t& selectedCount, uint64_t& selectedSize) override;
    // Relabels the groups of songs (with 「すべて」 current) or the group on
    // show, each once, however many of its songs changed.
    void OnSongSelection(int32_t selected, const std::vector<CSongInfo*>& songs) override;
    const SongGroupList* GetGroups() const override { return &m_groups; }
    int32_t GetCategory() const override { return m_category; }
    // What a backup walks: the groups on show, or by artist while the
    // playlists are (a song in two playlists is copied once).
    const SongGroupList* GetBackupGroups() const
    {
        return m_category == SONG_CATEGORY_PLAYLIST ? &m_artistGroups : &m_groups;
    }
    int32_t GetBackupCategory() const
    {
        return m_category == SONG_CATEGORY_PLAYLIST ? SONG_CATEGORY_ARTIST : m_category;
    }
    // The playlists of the iPod's database the last search found.
    const std::vector<SongPlaylist>& Playlists() const { return m_songs.GetPlaylists(); }

    // Changes whenever the groups are freed or rebuilt; list requests carry
    // it, so the frame can drop one that outlived its groups.
    uint64_t GetGeneration() const { return m_generation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnTabChanged(int index);
    void OnCurrentItemChanged(QTreeWidgetItem* current);
    void FillTree();
    void ClearTree();
    // The labels of the groups at indexes (ascending, each once) anew.
    void Relabel(const std::vector<int32_t>& indexes);
    // The groups of the category on show, and for the playlists those a
    // backup walks.
    void Group();
    // The label of the group at index: "[selected/songs] key".
    QString GroupLabel(int32_t index) const;

    QTabBar* m_tabs;
    QTreeWidget* m_tree;
    int32_t m_category = 0;
    SearchTotals m_totals;
    CSongList m_songs;
    SongGroupList m_groups;
    SongGroupList m_artistGroups;
    int32_t m_bHasResults = 0;
    uint64_t m_generation = 0;
    bool m_filling = false;
};
