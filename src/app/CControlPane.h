#pragma once

#include <QList>

#include "search/CIPodLocator.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class CSongInfo;
class IDriveQuery;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What the backup settings show their example line with: the song a
// backup copies first (none when nothing is selected), and the SongCategory
// it groups by.
struct BackupExample {
    const CSongInfo* song = nullptr;
    int32_t category = 0;
};

// The 100-pixel strip along the bottom of the main window: the Search and
// Backup buttons, the search source (the device, or a folder), the facts of
// the device drive and the selection totals. Starts a search by posting
// WM_APP_START_SEARCH to its parent.
class CControlPane : public QWidget {
    Q_OBJECT
public:
    // Its keyboard stops, left to right.
    QList<QWidget*> TabStops() const;

private:
    // Makes the chosen source radio the group's one tab stop.
    void OrderSourceTabStops();

public:
    // Locates the device before any control exists, so that the first texts
    // and the preselected source already reflect a plugged-in device. drives
    // must outlive the pane; parent receives the posted messages.
    CControlPane(IDriveQuery& drives, QWidget* parent);

    // Button 4129 and the menu's Start search.
    void OnSearchButton();
    // Button 4130 and the menu's Start backup.
    void OnBackupButton();
    // Button 4148: a picked folder replaces the folder text.
    void OnBrowseButton();

    // The totals of a finished search; the selection restarts from what is
    // given. Returns 1.
    int32_t SetSearchTotals(int32_t songCount, uint64_t totalSize, int32_t selectedCount, uint64_t selectedSize);
    // No search results: the totals are 0 and the song texts show their
    // captions alone, as before the first search; no playlists found.
    void ClearSearchTotals();
    // Whether the last search found playlists: the backup then offers to
    // write them, checked unless the last backup that offered them did not.
    void SetPlaylistsFound(bool found) { m_bPlaylistsFound = found; }
    // Set by the parent: asked each time the backup settings open.
    void SetBackupExample(std::function<BackupExample()> example) { m_backupExample = std::move(example); }
    // Shows a source chosen before: the 「iPod」 source (device true) or the
    // folder one, when given, and folder in the folder text, when not "".
    void ShowSource(std::optional<bool> device, const std::string& folder);
    // count songs of bytes in all selected (selected is 1) or deselected
    // (anything else). The numbers change at once; the texts follow on the
    // next event-loop pass, so that thousands of calls in a row redraw once.
    // Returns 1.
    int32_t AdjustSelection(int32_t selected, uint64_t bytes, int32_t count = 1);

    // 1 while the "iPod" source is chosen.
    int32_t IsDeviceSearch() const;
    int32_t GetSelectedCount() const { return m_selectedCount; }
    uint64_t GetSelectedSize() const { return m_selectedSize; }

private:
    template <typename Control>
    Control* AddControl(const QString& text, int id, int left, int top, int right, int bottom);
    void CreateControls();
    void UpdateDeviceTexts();
    void UpdateSongTexts();

    // The root of the last search, device or folder. Its address travels
    // with WM_APP_START_SEARCH, so it lives as long as the pane.
    std::string m_searchRoot;
    bool m_bPlaylistsFound = false;
    std::function<BackupExample()> m_backupExample;
    CIPodLocator m_locator;
    int32_t m_songCount = 0;
    uint64_t m_totalSize = 0;
    int32_t m_selectedCount = 0;
    uint64_t m_selectedSize = 0;
    bool m_bSongTextsPending = false;

    QPushButton* m_pSearchButton = nullptr;
    QPushButton* m_pBackupButton = nullptr;
    QGroupBox* m_pConditionGroup = nullptr;
    QRadioButton* m_pDeviceRadio = nullptr;
    QRadioButton* m_pFolderRadio = nullptr;
    QButtonGroup* m_pSourceButtons = nullptr;
    QPushButton* m_pBrowseButton = nullptr;
    QLineEdit* m_pFolderEdit = nullptr;
    QGroupBox* m_pDeviceGroup = nullptr;
    QLabel* m_pDeviceLabelLine = nullptr;
    QLabel* m_pCapacityLine = nullptr;
    QLabel* m_pFreeSpaceLine = nullptr;
    QGroupBox* m_pSongGroup = nullptr;
    QLabel* m_pSelectedCountLine = nullptr;
    QLabel* m_pSelectedSizeLine = nullptr;
};
