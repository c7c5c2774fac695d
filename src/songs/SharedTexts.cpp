/*
 * Numbers outside the shared table are dropped on construction, so the iterators can look texts up
 * without a bounds check.
 */
#include "songs/SharedTexts.h"

#include <algorithm>

SharedTexts::SharedTexts(std::shared_ptr<const Table> table, const std::vector<uint32_t>& numbers)
    : m_table(std::move(table))
{
    // A null table counts as empty and drops every number; with three texts, 0, 3, 2, 2 becomes 0,
    // 2, 2.
    const size_t known = m_table ? m_table->size() : 0;
    m_numbers.reserve(numbers.size());
    for (const uint32_t number : numbers)
        if (number < known)
            m_numbers.push_back(number);
}

void SharedTexts::clear()
{
    // Gives up this list's share only; other lists keep the table alive.
    m_table.reset();
    m_numbers.clear();
}

bool operator==(const SharedTexts& left, const SharedTexts& right)
{
    return std::ranges::equal(left, right);
}

bool operator==(const SharedTexts& left, const std::vector<std::string>& right)
{
    return std::ranges::equal(left, right);
}
