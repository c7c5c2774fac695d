#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A shell wildcard pattern, read once and matched against many texts,
// character by character over UTF-8: * any run, ? one character, [...] one of
// a set (ranges a-z, ! or ^ first to negate, a ] first is one of the set),
// \ takes the next character as it stands (also in a set; a \ at the very end
// is itself); ASCII letter case ignored.
// A match takes at most text length × pattern length steps, whatever the
// pattern: a star never makes it go back further than the last star.
class Wildcard {
public:
    // Gives "" when the pattern is sound, else what is wrong with it (a [
    // without its ]).
    std::string Parse(const std::string& pattern);
    // Gives false also when abort was set while matching, so one long match
    // never outlasts a stop.
    bool Matches(const std::string& text, const std::atomic<int32_t>* abort = nullptr) const;

private:
    struct Range {
        char32_t low, high; // folded
    };
    struct Element {
        enum class Kind { Star, Any, Set } kind;
        bool negate = false;
        std::vector<Range> ranges; // a single character is a range of one
        bool Accepts(char32_t c) const;
    };
    std::vector<Element> m_elements;
};
