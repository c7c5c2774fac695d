#include "songs/SongFilter.h"

#include "platform/TextFold.h"

namespace {

// Folding turns the ideographic space and the other Unicode blanks into
// U+0020; controls (a tab, a pasted line break) part words too. The line
// break that joins a song's texts is one of them, so no word can hold it.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr char kTextBreak = '\n';

} // namespace

SongFilter::SongFilter(std::string_view typed)
{
    const std::string folded = FoldText(typed);
    size_t at = 0;
    while (at < folded.size()) {
        while (at < folded.size() && IsBlank(folded[at]))
            ++at;
        const size_t start = at;
        while (at < folded.size() && !IsBlank(folded[at]))
            ++at;
        if (at > start)
            m_words.emplace_back(folded, start, at - start);
    }
}

bool SongFilter::Matches(std::string_view folded) const
{
    for (const std::string& word : m_words) {
        if (folded.find(word) == std::string_view::npos)
            return false;
    }
    return true;
}

std::string FoldSongTexts(std::string_view name, std::string_view artist, std::string_view album)
{
    std::string joined = FoldText(name);
    joined += kTextBreak;
    joined += FoldText(artist);
    joined += kTextBreak;
    joined += FoldText(album);
    return joined;
}
