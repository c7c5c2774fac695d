#include "cli/OnlyFilter.h"

#include "songs/CSongInfo.h"
#include "songs/SongFields.h"

#include <unicode/utf8.h>

namespace {

std::u32string CodePoints(const std::string& text)
{
    std::u32string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

char32_t Fold(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Matches the set starting after '[' at p against c; moves p past ']'.
bool MatchSet(const std::u32string& pattern, size_t& p, char32_t c)
{
    bool negate = false;
    if (p < pattern.size() && (pattern[p] == U'!' || pattern[p] == U'^')) {
        negate = true;
        ++p;
    }
    bool found = false;
    bool first = true;
    while (p < pattern.size() && (first || pattern[p] != U']')) {
        first = false;
        const char32_t low = Fold(pattern[p]);
        if (p + 2 < pattern.size() && pattern[p + 1] == U'-' && pattern[p + 2] != U']') {
            const char32_t high = Fold(pattern[p + 2]);
            found = found || (Fold(c) >= low && Fold(c) <= high);
            p += 3;
        } else {
            found = found || Fold(c) == low;
            ++p;
        }
    }
    ++p; // past ']'
    return found != negate;
}

bool Match(const std::u32string& pattern, size_t p, const std::u32string& text, size_t t)
{
    while (p < pattern.size()) {
        const char32_t c = pattern[p];
        if (c == U'*') {
            while (p < pattern.size() && pattern[p] == U'*')
                ++p;
            if (p == pattern.size())
                return true;
            for (size_t from = t; from <= text.size(); ++from)
                if (Match(pattern, p, text, from))
                    return true;
            return false;
        }
        if (t == text.size())
            return false;
        if (c == U'?') {
            ++p;
        } else if (c == U'[') {
            ++p;
            if (!MatchSet(pattern, p, text[t]))
                return false;
        } else {
            if (Fold(c) != Fold(text[t]))
                return false;
            ++p;
        }
        ++t;
    }
    return t == text.size();
}

} // namespace

bool WildcardMatch(const std::string& pattern, const std::string& text)
{
    return Match(CodePoints(pattern), 0, CodePoints(text), 0);
}

bool IsSoundPattern(const std::string& pattern)
{
    const std::u32string points = CodePoints(pattern);
    for (size_t p = 0; p < points.size(); ++p) {
        if (points[p] != U'[')
            continue;
        size_t close = p + 1;
        if (close < points.size() && (points[close] == U'!' || points[close] == U'^'))
            ++close;
        ++close; // a ']' first in the set is one of its characters
        while (close < points.size() && points[close] != U']')
            ++close;
        if (close >= points.size())
            return false;
        p = close;
    }
    return true;
}

std::string OnlyFieldNames()
{
    std::string names;
    for (const SongField& field : SongFields())
        if (field.only)
            names += (names.empty() ? "" : ", ") + std::string(field.name);
    return names;
}

std::string OnlyFilter::Add(const std::string& argument)
{
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const SongField* field = FindSongField(name);
    if (equals == std::string::npos || field == nullptr || !field->only)
        return "--only の項目が不正です (" + OnlyFieldNames() + "): " + name;
    const std::string pattern = argument.substr(equals + 1);
    if (!IsSoundPattern(pattern))
        return "--only のパターンが不正です ([ に ] がありません): " + pattern;
    m_patterns.emplace_back(field, pattern);
    return "";
}

bool OnlyFilter::Matches(const CSongInfo& song) const
{
    for (const auto& [field, unused] : m_patterns) {
        bool any = false;
        for (const auto& [other, pattern] : m_patterns)
            if (other == field && WildcardMatch(pattern, FieldText(*field, song)))
                any = true;
        if (!any)
            return false;
    }
    return true;
}
