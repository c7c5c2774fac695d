#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Texts picked from a table that many lists share, by their numbers in it:
// the names of the playlists holding a song (the table one name a playlist,
// shared by every song of a search), the missing files of a playlist (one
// path a song). A long name in a playlist of many songs is stored once, not
// once a song.
class SharedTexts {
public:
    using Table = std::vector<std::string>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        const_iterator() = default;
        const_iterator(const Table* table, std::vector<uint32_t>::const_iterator at) : m_table(table), m_at(at) {}
        reference operator*() const { return (*m_table)[*m_at]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

    private:
        const Table* m_table = nullptr;
        std::vector<uint32_t>::const_iterator m_at;
    };
    using iterator = const_iterator;
    using value_type = std::string;

    SharedTexts() = default;
    // numbers index table; a number past its end is left out.
    SharedTexts(std::shared_ptr<const Table> table, const std::vector<uint32_t>& numbers);

    const_iterator begin() const { return {m_table.get(), m_numbers.begin()}; }
    const_iterator end() const { return {m_table.get(), m_numbers.end()}; }
    size_t size() const { return m_numbers.size(); }
    bool empty() const { return m_numbers.empty(); }
    const std::string& operator[](size_t i) const { return (*m_table)[m_numbers[i]]; }
    void clear();

    // Equal when they hold the same texts in the same order, whichever
    // tables hold them.
    friend bool operator==(const SharedTexts& left, const SharedTexts& right);
    friend bool operator==(const SharedTexts& left, const std::vector<std::string>& right);

private:
    std::shared_ptr<const Table> m_table;
    std::vector<uint32_t> m_numbers;
};
