/*
 * Gathers a song list into groups by artist, album, genre or playlist, and indexes which group
 * holds each song. BuildGroups drops the old groups, then either copies the playlists as they
 * stand or collects the songs by key and hands the result to SortGroups, which orders the groups
 * by reading and writes the index. Groups only point at songs, so they must be rebuilt when the
 * song list's records go. Lookups, totals and labels work on the finished groups.
 */
#include "songs/SongGrouping.h"

#include "platform/Collation.h"
#include "songs/CSongList.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kOtherKey = "その他";

} // namespace

const SongGroup* SongGroupList::GetAt(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_groups[static_cast<size_t>(index)].get();
}

int32_t SongGroupList::GetGroupIndex(const CSongInfo* song) const
{
    const auto found = m_groupIndex.find(song);
    return found == m_groupIndex.end() ? -1 : found->second;
}

std::string SongGroupList::GetName(int32_t index) const
{
    // Names are kept for playlists only, so with any other category this bound check is what gives
    // "".
    return index >= 0 && static_cast<size_t>(index) < m_names.size() ? m_names[static_cast<size_t>(index)]
                                                                     : std::string();
}

std::string GetGroupKey(const CSongInfo& song, SongCategory category)
{
    std::string text;
    switch (category) {
    case SONG_CATEGORY_ARTIST:
        text = song.GetArtist();
        break;
    case SONG_CATEGORY_ALBUM:
        text = song.GetAlbum();
        break;
    case SONG_CATEGORY_GENRE:
        text = song.GetGenre();
        break;
    case SONG_CATEGORY_PLAYLIST:
        // A song may stand in many playlists: their groups are named by
        // SongGroupList::GetName, not by the song.
        break;
    }
    return text.empty() ? std::string(kOtherKey) : text;
}

int32_t BuildGroups(CSongList& songs, SongGroupList& groups, SongCategory category)
{
    // Clears the names as well, so that a build by artist after one by playlist does not keep the
    // old playlist names.
    FreeGroups(groups);
    if (category == SONG_CATEGORY_PLAYLIST) {
        for (const SongPlaylist& playlist : songs.GetPlaylists()) {
            if (playlist.songs.empty())
                continue;
            // Counts the groups made so far, not the playlists read: playlists of 5, 0 and 2 songs
            // get groups 0 and 1. The names grow in step with the groups, so one index serves
            // both.
            const auto index = static_cast<int32_t>(groups.m_groups.size());
            groups.m_groups.push_back(std::make_unique<SongGroup>(playlist.songs));
            groups.m_names.push_back(playlist.name);
            // try_emplace leaves an existing entry alone, so a song in several playlists keeps the
            // first one's index.
            for (const CSongInfo* song : playlist.songs)
                groups.m_groupIndex.try_emplace(song, index);
        }
        // Playlists skip SortGroups, which would move the groups without moving their names.
        return 1;
    }
    // Each song finds its group by a hash lookup of its key rather than by
    // comparing it with every group, so building stays linear in the songs.
    std::unordered_map<std::string, SongGroup*> groupOfKey;
    for (CSongInfo* song = songs.GetFirst(); song != nullptr; song = songs.GetNext()) {
        auto [entry, isNew] = groupOfKey.try_emplace(GetGroupKey(*song, category), nullptr);
        if (isNew) {
            groups.m_groups.push_back(std::make_unique<SongGroup>());
            // The plain pointer stays good as more groups are added: growing the vector moves the
            // owning pointers, not the groups they own.
            entry->second = groups.m_groups.back().get();
        }
        entry->second->push_back(song);
    }
    // The index is still empty at this point; SortGroups fills it once the positions are final.
    return SortGroups(&groups, category);
}

std::string GroupReading(const SongGroup& group, SongCategory category)
{
    const auto readingOf = [category](const CSongInfo& song) {
        return category == SONG_CATEGORY_ARTIST ? song.GetArtistSort()
               : category == SONG_CATEGORY_ALBUM ? song.GetAlbumSort()
                                                 : std::string();
    };
    // Each reading's count, the readings in the order first found.
    std::unordered_map<std::string, size_t> index;
    // Kept beside the map because a hash map has no dependable order, and ties are settled by
    // which reading came first. Readings A, B, B, A give A 2 and B 2, so A wins.
    std::vector<std::pair<std::string, size_t>> counts;
    for (const CSongInfo* song : group) {
        std::string reading = readingOf(*song);
        if (reading.empty())
            continue;
        // counts.size() is the place a new reading is about to take; for a known one the stored
        // place is kept. The map copies the reading, so it can be moved into counts afterwards.
        const auto [at, isNew] = index.try_emplace(reading, counts.size());
        if (isNew)
            counts.emplace_back(std::move(reading), 0);
        ++counts[at->second].second;
    }
    // max_element gives the first of equal counts.
    const auto most = std::ranges::max_element(counts, {}, &std::pair<std::string, size_t>::second);
    // Without any reading, as with every genre, the first song's key stands for the group. front()
    // needs a group that is not empty.
    return most == counts.end() ? GetGroupKey(*group.front(), category) : most->first;
}

int32_t SortGroups(SongGroupList* groups, SongCategory category)
{
    if (groups == nullptr)
        return 0;

    // One collation key per group, made once, so the sort compares bytes.
    struct Ranked {
        std::string collationKey;
        std::unique_ptr<SongGroup> group;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(groups->m_groups.size());
    size_t songCount = 0;
    for (std::unique_ptr<SongGroup>& group : groups->m_groups) {
        songCount += group->size();
        // Braced values are evaluated left to right, so the key is made before the group is moved
        // out.
        ranked.push_back({MakeCollationKey(GroupReading(*group, category)), std::move(group)});
    }
    // Stable, so that groups with equal collation keys keep the order they came in.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.collationKey < b.collationKey; });

    // Sorting changes the positions, so the old index is dropped and written anew from the final
    // order.
    groups->m_groupIndex.clear();
    groups->m_groupIndex.reserve(songCount);
    for (size_t i = 0; i < ranked.size(); ++i) {
        groups->m_groups[i] = std::move(ranked[i].group);
        for (const CSongInfo* song : *groups->m_groups[i])
            groups->m_groupIndex[song] = static_cast<int32_t>(i);
    }
    return 1;
}

void FreeGroups(SongGroupList& groups)
{
    groups.m_groups.clear();
    groups.m_groupIndex.clear();
    groups.m_names.clear();
}

const SongGroup* FindGroup(const SongGroupList& groups, const CSongInfo& song, SongCategory category)
{
    const std::string key = GetGroupKey(song, category);
    for (int32_t i = 0; i < groups.GetCount(); ++i) {
        const SongGroup* group = groups.GetAt(i);
        // All songs of a built group share one key, so the first speaks for the rest.
        if (GetGroupKey(*group->front(), category) == key)
            return group;
    }
    return nullptr;
}

GroupStats GetGroupStats(const SongGroup& group)
{
    GroupStats stats;
    stats.songCount = static_cast<int32_t>(group.size());
    for (const CSongInfo* song : group) {
        stats.totalSize += song->GetFileSize();
        if (song->GetMark(MARK_SELECTED) == 1) {
            ++stats.selectedCount;
            stats.selectedSize += song->GetFileSize();
        }
    }
    return stats;
}

// Uses the same mark test as GetGroupStats; change both together, or their counts will differ.
int32_t CountSelected(const SongGroup& group)
{
    return static_cast<int32_t>(
        std::count_if(group.begin(), group.end(), [](const CSongInfo* song) { return song->GetMark(MARK_SELECTED) == 1; }));
}

std::string FormatGroupLabel(int32_t selectedCount, int32_t songCount, std::string_view key)
{
    // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict)
    // for a chain of operator+ that starts with a literal.
    std::string label("[");
    label += std::to_string(selectedCount);
    label += '/';
    label += std::to_string(songCount);
    label += "] ";
    label += key;
    return label;
}
