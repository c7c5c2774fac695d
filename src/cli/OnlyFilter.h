#pragma once

#include "cli/Wildcard.h"

#include <atomic>
#include <cstdint>
#include <string>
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
    bool Empty() const { return m_fields.empty(); }
    // Gives false also when abort was set while matching.
    bool Matches(const CSongInfo& song, const std::atomic<int32_t>* abort = nullptr) const;

private:
    struct FieldPatterns {
        const SongField* field;
        std::vector<Wildcard> patterns;
    };
    std::vector<FieldPatterns> m_fields;
};

// The fields --only takes, as --help and its messages list them:
// "title, artist, ...".
std::string OnlyFieldNames();
