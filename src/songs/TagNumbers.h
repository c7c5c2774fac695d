#pragma once

#include <cstdint>
#include <string_view>

// Numbers written as tag text.

// The number a text starts with, after blanks ("3/12" gives 3); 0 when it
// starts with none or the number is absurdly long.
uint32_t LeadingNumber(std::string_view text);
// The year of a date ("2020", "2020-05-01"): its first four digits; else 0.
uint32_t YearOfText(std::string_view text);
