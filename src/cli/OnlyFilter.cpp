/*
 * Parses FIELD=PATTERN arguments into one pattern list per field and tests songs against them.
 * Matches needs a hit in each list, so a filter with no patterns accepts every song.
 */
#include "cli/OnlyFilter.h"

#include "songs/CSongInfo.h"
#include "songs/SongFields.h"

#include <algorithm>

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
    // Splits at the first equals sign, so title=a=b gives the pattern a=b.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (equals == std::string::npos)
        return "--only は FIELD=PATTERN の形で指定してください (= がありません): " + argument;
    const SongField* field = FindSongField(name);
    if (field == nullptr || !field->only)
        return "--only の項目が不正です (" + OnlyFieldNames() + "): " + name;
    const std::string pattern = argument.substr(equals + 1);
    Wildcard wildcard;
    if (const std::string fault = wildcard.Parse(pattern); !fault.empty())
        return "--only のパターンが不正です (" + fault + "): " + pattern;
    // Runs only after the pattern has parsed, so a rejected one leaves no empty list behind, which
    // would match no song. insert returns the new entry, so the push below serves both cases.
    auto same = std::ranges::find(m_fields, field, &FieldPatterns::field);
    if (same == m_fields.end())
        same = m_fields.insert(same, {field, {}});
    same->patterns.push_back(std::move(wildcard));
    return "";
}

bool OnlyFilter::Matches(const CSongInfo& song, const std::atomic<int32_t>* abort) const
{
    for (const auto& [field, patterns] : m_fields) {
        const std::string text = FieldText(*field, song);
        if (std::ranges::none_of(patterns, [&](const Wildcard& pattern) { return pattern.Matches(text, abort); }))
            return false;
    }
    return true;
}
