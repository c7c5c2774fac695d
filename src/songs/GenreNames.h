#pragma once

#include <cstdint>
#include <string_view>

// The name of an ID3v1 genre number (0 Blues, 13 Pop, 186 Podcast...); empty
// for a number the list does not hold.
std::string_view GenreName(uint32_t number);
