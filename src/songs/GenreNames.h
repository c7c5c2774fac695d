#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The name of an ID3v1 genre number (0 Blues, 13 Pop, 186 Podcast...); empty
// for a number the list does not hold.
std::string_view GenreName(uint32_t number);

// The genre an ID3v2 genre text means: the references "(17)", "17", "(RX)"
// (Remix), "(CR)" (Cover) and "RX", "CR" are named; a refinement text after
// the references ("(17)Rock", "(13)J-Pop") wins over them, "((" standing for
// a literal "(" there. A number the table does not hold, and any other text,
// stay as they are.
std::string GenreOfText(std::string_view text);
