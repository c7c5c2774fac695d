#pragma once

#include "songs/CSongInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CSongList;

// What songs are grouped by; the values are the category tab numbers.
enum SongCategory : int32_t {
    SONG_CATEGORY_ARTIST = 0,
    SONG_CATEGORY_ALBUM = 1,
    SONG_CATEGORY_GENRE = 2,
    // The playlists of the iPod's database: a song stands in each that holds it.
    SONG_CATEGORY_PLAYLIST = 3,
};

// The songs of one key, in song-list order; a built group is never empty. The
// songs belong to the song list: a group only points at them.
using SongGroup = std::vector<CSongInfo*>;

// What a tree label and the search totals need of one group. Sizes are summed
// in 64 bits, so a group of more than 4 GiB is counted in full.
struct GroupStats {
    int32_t songCount = 0;
    uint64_t totalSize = 0;
    int32_t selectedCount = 0;
    uint64_t selectedSize = 0;
};

// The groups of one category in key order. The list owns its groups, never
// the songs. It also keeps, for every song it holds, the position of that
// song's group, so the window finds the group of a ticked row without walking
// the groups. Only BuildGroups, SortGroups and FreeGroups change the list, and
// each leaves that index matching the groups. The index points at songs, so
// it is good only while they live: rebuild the groups after every search.
class SongGroupList {
public:
    int32_t GetCount() const { return static_cast<int32_t>(m_groups.size()); }
    // The group at index, or none outside 0 .. GetCount() - 1.
    const SongGroup* GetAt(int32_t index) const;
    // Position of the group that holds song, or -1 when no group holds it;
    // of playlists, the first that holds it.
    int32_t GetGroupIndex(const CSongInfo* song) const;
    // The name of a playlist's group; "" for other groups.
    std::string GetName(int32_t index) const;

private:
    friend int32_t BuildGroups(CSongList& songs, SongGroupList& groups, SongCategory category);
    friend int32_t SortGroups(SongGroupList* groups, SongCategory category);
    friend void FreeGroups(SongGroupList& groups);

    std::vector<std::unique_ptr<SongGroup>> m_groups;
    std::unordered_map<const CSongInfo*, int32_t> m_groupIndex;
    std::vector<std::string> m_names; // of playlists, beside m_groups
};

// The text songs are grouped by: the artist, album or genre exactly as the
// song holds it (no trimming, no case folding), or "その他" (other) when that
// text is empty. So a song without an artist joins one whose artist is
// literally "その他".
std::string GetGroupKey(const CSongInfo& song, SongCategory category);

// Replaces groups with the songs' groups for category and sorts them; gives 1.
// Songs share a group only when their keys are equal byte for byte; a group
// holds its songs in song-list order. Playlists are one group each, in the
// database's order, with their songs in playlist order (a playlist none of
// whose songs was found makes no group).
int32_t BuildGroups(CSongList& songs, SongGroupList& groups, SongCategory category);

// What a group is ordered by: the reading its songs' tags give for the
// category (artist or album; the genre has none), the one most of them give
// where they disagree (the first found of those tied), else the key itself.
std::string GroupReading(const SongGroup& group, SongCategory category);

// Orders the groups by reading (GroupReading) in the Japanese locale's
// collation, so 宇多田ヒカル read うただひかる stands under う; texts ranked
// equal keep their present order. Gives 1, or 0 when there is no list.
int32_t SortGroups(SongGroupList* groups, SongCategory category);

// Deletes every group; the songs stay.
void FreeGroups(SongGroupList& groups);

// The first group whose key equals song's key byte for byte, or none.
const SongGroup* FindGroup(const SongGroupList& groups, const CSongInfo& song, SongCategory category);

GroupStats GetGroupStats(const SongGroup& group);
// The selected count of GetGroupStats alone.
int32_t CountSelected(const SongGroup& group);

// The tree label "[selected/songs] key", e.g. "[3/12] その他".
std::string FormatGroupLabel(int32_t selectedCount, int32_t songCount, std::string_view key);
