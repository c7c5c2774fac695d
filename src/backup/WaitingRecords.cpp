/*
 * Hands the catalogue one batch; made records of songs not in copies stay in m_made for a later
 * call.
 */
#include "backup/WaitingRecords.h"

void WaitingRecords::Keep(const std::vector<CSongInfo*>& copies)
{
    std::vector<CopyRecord> records = std::move(m_present);
    m_present.clear();
    for (const CSongInfo* song : copies)
        if (const auto made = m_made.find(song); made != m_made.end()) {
            records.push_back(std::move(made->second));
            m_made.erase(made);
        }
    m_catalogue.Keep(records);
}
