#pragma once
// New pictures made from packed DIBs, RLE8-compressed ones expanded on the
// way.
//
// REQUIRES: the UI thread.

#include "Platform/core/GlobalMemory.h"

namespace norvane {

class RIMAGE;

// A plain DIB for an RLE8 one (a new zero-filled block, the old one freed):
// runs, literal runs padded to 16 bits, end of row, end of picture and
// moves right and up, pixels outside the picture dropped. An uncompressed
// DIB comes back unchanged; any other compression, a header the coder
// refuses or an expanded size outside IsDibSizeAllowed frees the block and
// gives null.
HGLOBAL ExpandRleDib(HGLOBAL dib);

// A new picture (kind 1, one reference) owning the DIB, made plain first;
// null, the DIB freed, when it cannot be read or memory runs out.
RIMAGE* NewPictureFromDib(HGLOBAL dib, const char* sourceName);
// The same over a copy of the DIB in a large block; the caller keeps its
// block.
RIMAGE* NewPictureFromDibCopy(HGLOBAL dib, const char* sourceName);

}  // namespace norvane
