#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

enum class BrowsePane : int32_t;
class CTarvo_DetailWnd;
class CTarvo_KindWnd;
class CTarvo_PaneWnd;
class QSplitter;
class SongGroupList;

// The browsing area: the category pane and the song pane side by side in a
// splitter. The panes never call each other: they post to this frame, which
// forwards to the other pane and reports selection changes to its parent.
class CTarvo_DispFrame : public QWidget {
    Q_OBJECT
public:
    explicit CTarvo_DispFrame(QWidget* parent = nullptr);

    int32_t RunSearch(int32_t device, const std::string* root, int32_t& songCount, uint64_t& totalSize,
                      int32_t& selectedCount, uint64_t& selectedSize);
    const SongGroupList* GetGroups() const;
    int32_t GetCategory() const;
    // What a backup walks, and by which category (see CTarvo_KindWnd).
    const SongGroupList* GetBackupGroups() const;
    int32_t GetBackupCategory() const;

    CTarvo_KindWnd* KindPane() const { return m_kind; }
    CTarvo_DetailWnd* DetailPane() const { return m_detail; }
    QSplitter* Splitter() const { return m_splitter; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CTarvo_PaneWnd* Pane(BrowsePane column) const;

    QSplitter* m_splitter;
    CTarvo_KindWnd* m_kind;
    CTarvo_DetailWnd* m_detail;
    int32_t m_bClientCreated = 0;
};
