#pragma once

#include <string>
#include <utility>
#include <vector>

class CSongInfo;
struct SongField;

// --only FIELD=PATTERN, repeatable: patterns on one field are alternatives,
// patterns on different fields must all hold.
class OnlyFilter {
public:
    // Takes "FIELD=PATTERN"; gives "" when sound, else a message naming the
    // bad field or pattern.
    std::string Add(const std::string& argument);
    bool Empty() const { return m_patterns.empty(); }
    bool Matches(const CSongInfo& song) const;

private:
    std::vector<std::pair<const SongField*, std::string>> m_patterns; // field, pattern
};

// The fields --only takes, as --help and its messages list them:
// "title, artist, ...".
std::string OnlyFieldNames();

// Shell wildcard match, character by character over UTF-8: * any run, ? one
// character, [...] one of a set (ranges a-z, ! or ^ to negate); ASCII letter
// case ignored.
bool WildcardMatch(const std::string& pattern, const std::string& text);
// True when every [ of pattern has its ].
bool IsSoundPattern(const std::string& pattern);
