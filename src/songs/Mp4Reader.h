#pragma once

#include "platform/CFile.h"
#include "songs/SongFacts.h"

// The facts of an MP4 file (AAC or Apple Lossless in .m4a, .m4b, .m4p),
// read from an open file: the top level of atoms from the file's start,
// whatever its position, passing over the media data, and the movie atom
// wherever it stands. No size is trusted: an atom that ends past its parent
// is cut to the parent's end, one smaller than its own header ends the walk;
// the depth and the number of atoms are bounded, and no atom's body is held
// beyond 64 KiB. What cannot be read stays unknown.
SongFacts ReadMp4(CFile& file);
