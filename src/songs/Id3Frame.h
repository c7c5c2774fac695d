#pragma once

#include "platform/TextCodec.h"

#include <cstdint>
#include <string>
#include <string_view>

// Byte-level rules of ID3v2 shared by the frame walk and the fallback search.

uint32_t ReadBigEndian32(const uint8_t* p);
// A 28-bit integer stored 7 bits per byte.
uint32_t ReadSyncsafe32(const uint8_t* p);

// Strips what the frame's format flags put before the text (grouping byte,
// data length indicator, unsynchronisation in version 2.4). Gives false when
// the frame is compressed or encrypted: such a frame yields no text.
bool UnwrapFrameBody(uint8_t tagVersion, uint8_t formatFlags, bool tagUnsynchronised, std::string& body);

class CLegacyTexts;

// Turns a text frame body (encoding byte, then text) into UTF-8. Encoding 0 is
// UTF-8 when valid, else CP932 or Latin-1, as legacy decides with the rest of
// the tag (without it, as the text's own bytes lean); 1 is UTF-16 after an
// optional byte order mark (little-endian without one); 2 is UTF-16
// big-endian; 3 is UTF-8. A body that was cut loses the incomplete character
// at its end; the text is cut to kMaxTagTextBytes on a character boundary.
void DecodeTextFrame(std::string_view body, std::string& field, TextEnd end = TextEnd::Whole,
                     CLegacyTexts* legacy = nullptr);
