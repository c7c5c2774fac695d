#pragma once

#include <string>
#include <string_view>

// A UTF-8 text folded so that texts which differ only in letter case or in
// character width fold alike, for finding one text inside another: the
// Unicode NFKC_Casefold mapping. Full-width ASCII (U+FF01-U+FF5E) becomes
// ASCII, the ideographic space U+3000 a plain space, half-width katakana
// full-width katakana with their voiced marks joined (ｶﾞ is ガ), and letters
// fold their case (ASCII, Latin-1, Latin Extended-A and beyond). Kanji,
// hiragana and full-width katakana stay as they are; hiragana and katakana
// do not fold into each other.
//
// Bytes that are not well-formed UTF-8 are passed on as they stand. An ASCII
// text is folded without the Unicode tables. Safe from any thread.
std::string FoldText(std::string_view utf8);
