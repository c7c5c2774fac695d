#pragma once

#include "library/IPodLibrary.h"
#include "songs/SongFacts.h"

// The iPod's database as a source of song facts. The hand-over lives with the
// song record, so the database's reader, below the songs, knows nothing of it.

// What the database tells of song, as a song record (nothing else of it
// set): its texts, track and disc numbers, year, compilation mark, rating,
// play count, dates and the names of its playlists.
SongFacts LibraryFacts(const IPodLibrary& library, const LibrarySong& song);
// The same into a song's own record, field by field: a text only where the
// record's is empty (its SIF_* flag then set), a number only where the
// record's is 0, the compilation mark only where the record has none; the
// rest, which only the database tells, in place of the record's.
void FillLibraryFacts(const IPodLibrary& library, const LibrarySong& song, SongFacts& facts);
