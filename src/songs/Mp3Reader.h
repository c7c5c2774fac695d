#pragma once

#include "platform/CFile.h"
#include "songs/SongFacts.h"

// The facts of an MP3 file, read from an open file from its start, whatever
// its position: the texts, numbers and podcast mark of an ID3v2 tag at the
// start (versions 2.2 to 2.4; another version ends the reading), else the
// texts, year and track of an ID3v1 trailer; then the first MPEG audio frame
// within 4 KiB after the tag. No size is trusted: the frames of a tag are
// read as far as the file goes, whatever the tag's size says, and no frame
// body is held beyond kMaxTagTextBytes. What cannot be read stays unknown.
SongFacts ReadMp3(CFile& file);
