#pragma once

#include "backup/CopyCatalogue.h"

#include <unordered_map>
#include <vector>

class CSongInfo;

// The catalogue records of a run's copies, held until the copies' names are
// durable (their folders flushed): a record must never speak for a name a
// power cut could still take away. Records of copies found present go in
// with the next copies kept.
class WaitingRecords {
public:
    explicit WaitingRecords(CopyCatalogue& catalogue) : m_catalogue(catalogue) {}

    void Made(const CSongInfo& song, CopyRecord record) { m_made[&song] = std::move(record); }
    void Present(CopyRecord record) { m_present.push_back(std::move(record)); }
    // song's copy does not count as made after all.
    void Drop(const CSongInfo& song) { m_made.erase(&song); }
    // The names of copies are durable: their records, and those of copies
    // found present, go into the catalogue.
    void Keep(const std::vector<CSongInfo*>& copies);

private:
    CopyCatalogue& m_catalogue;
    std::unordered_map<const CSongInfo*, CopyRecord> m_made;
    std::vector<CopyRecord> m_present;
};
