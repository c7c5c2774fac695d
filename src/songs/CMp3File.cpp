/*
 * Guards the two marks by index; the values themselves go unchecked.
 */
#include "songs/CMp3File.h"

int32_t CMp3File::GetMark(int32_t index) const
{
    // A stored -1 reads the same as a bad index.
    return index == 0 || index == 1 ? m_marks[index] : -1;
}

int32_t CMp3File::SetMark(int32_t index, int32_t value)
{
    if (index != 0 && index != 1)
        return 0;
    m_marks[index] = value;
    return 1;
}
