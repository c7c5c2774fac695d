#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the song pane's filter box lets through. The typed text is folded
// (FoldText: letter case and character width do not count) and cut at its
// blanks into words; a song passes when every word stands in its name, its
// artist or its album, each word in any of the three. A text with no word
// in it (empty, or only blanks) lets every song through.
//
// The song's side is folded once per song (FoldSongTexts, which the song
// record keeps) and only the typed text per keystroke, so that a check is one
// search of the folded bytes for each word.
class SongFilter {
public:
    // Lets every song through.
    SongFilter() = default;
    // typed: UTF-8, as the box holds it.
    explicit SongFilter(std::string_view typed);

    bool IsEmpty() const { return m_words.empty(); }
    // The folded words, in the order typed.
    const std::vector<std::string>& Words() const { return m_words; }
    // folded: what FoldSongTexts made of the song's texts.
    bool Matches(std::string_view folded) const;

private:
    std::vector<std::string> m_words;
};

// The name, artist and album folded and joined into one text for
// SongFilter::Matches, by a line break that no word holds, so that a word is
// only ever found within one of them.
std::string FoldSongTexts(std::string_view name, std::string_view artist, std::string_view album);
