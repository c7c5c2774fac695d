#pragma once

#include "platform/CFile.h"

#include <cstdint>

// Index of the mark that is 1 while the user has the song selected for backup.
constexpr int32_t MARK_SELECTED = 0;

// A file with two user marks; the song record builds on it.
class CMp3File : public CFile {
public:
    ~CMp3File() override = default;

    // The mark at index 0 or 1; any other index gives -1.
    int32_t GetMark(int32_t index) const;
    // Stores value at index 0 or 1 and gives 1; any other index gives 0.
    int32_t SetMark(int32_t index, int32_t value);

private:
    int32_t m_marks[2] = {0, 0};
};
