#pragma once

#include "songs/SongGrouping.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class CSongInfo;

// The base of both browse panes: the operations the browse frame may call on
// either pane, each doing nothing unless the pane has a use for it.
class CTarvo_PaneWnd : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void ShowSongs(const SongGroup* /*group*/) {}
    virtual void ShowSongGroups(const SongGroupList* /*groups*/) {}
    virtual void ClearPane() {}
    virtual void OnSongSelection(int32_t /*selected*/, const std::vector<CSongInfo*>& /*songs*/) {}
    virtual int32_t RunSearch(int32_t /*device*/, const std::string* /*root*/, int32_t& /*songCount*/,
                              uint64_t& /*totalSize*/, int32_t& /*selectedCount*/, uint64_t& /*selectedSize*/)
    {
        return 1;
    }
    virtual const SongGroupList* GetGroups() const { return nullptr; }
    virtual int32_t GetCategory() const { return 0; }
};
