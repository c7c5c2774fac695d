#pragma once

#include "platform/CFile.h"
#include "songs/SongFacts.h"

// The stream step of the MP3 reader. Looks for the first MPEG audio frame
// within 4 KiB of facts.streamOffset, where the file stands, and moves the
// offset to it; its header gives bit rate, sample rate and format, a Xing,
// Info or VBRI header the frame count, else the count is worked out from
// facts.fileSize; the duration follows from the count. Gives false when no
// frame sync was found.
bool ReadMpegStream(CFile& file, SongFacts& facts);
