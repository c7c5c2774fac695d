#pragma once

#include "platform/CFile.h"
#include "songs/SongFacts.h"

#include <cstdint>

// The tag steps of the MP3 reader: the ID3v2 tag at the start of the file
// and the ID3v1 trailer at its end.

constexpr uint32_t kId3HeaderSize = 10;

// The tag size an ID3v2 header gives: the bytes after the header.
uint32_t Id3TagSize(const uint8_t (&header)[kId3HeaderSize]);

// Reads the frames of an ID3v2 tag of version 2.2, 2.3 or 2.4 into facts:
// the file stands just after header, facts.fileSize is set. The frame walk
// stops at the first frame it cannot read; a version 2.3 tag is then
// searched for the title, artist and album still missing. A numbered genre
// is named (GenreOfText); a genre "Podcast" then marks a podcast.
void ReadId3v2Tag(CFile& file, const uint8_t (&header)[kId3HeaderSize], SongFacts& facts);

// Reads title, artist, album, year and track of an ID3v1 trailer (the last
// 128 bytes, starting with "TAG") into facts, when the file ends in one;
// facts.fileSize is set. Leaves the file anywhere.
void ReadId3v1(CFile& file, SongFacts& facts);
