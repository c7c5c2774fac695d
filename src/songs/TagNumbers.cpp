/*
 * Reads a leading number or a four-digit year from tag text, skipping spaces and giving 0 where
 * there is none.
 */
#include "songs/TagNumbers.h"

uint32_t LeadingNumber(std::string_view text)
{
    const size_t start = text.find_first_not_of(' ');
    uint32_t number = 0;
    for (size_t i = start; i != std::string_view::npos && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Nine digits pass, at most 999999999, which fits 32 bits; a tenth gives 0 before it could
        // overflow.
        if (number > 99999999)
            return 0;
        number = number * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return number;
}

uint32_t YearOfText(std::string_view text)
{
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos || text.size() - start < 4)
        return 0;
    for (size_t i = start; i < start + 4; ++i)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    return LeadingNumber(text.substr(start, 4));
}
