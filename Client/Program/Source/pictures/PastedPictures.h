#pragma once
// Pictures from the clipboard and from drops, both arriving as a data
// object: a DIB (also another program's PNG or BMP picture, which the
// platform gives as one), dropped files whose names match the picture
// file patterns of the Open dialog, and virtual files of a file group,
// read in memory. Each new picture goes to a picture sink.
//
// REQUIRES: the UI thread.

#include <cstddef>

#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Platform/com/DataObject.h"

namespace norvane {

// Nonzero when the data object offers something that can become a
// picture; each answer (or "nothing found") is traced in category 28.
int QueryExtractImage(IDataObject* data);
// The same for the clipboard's content; 0 when it cannot be had.
int ZorvQueryPaste();

// The pictures of the first format the object offers that can give one:
// 1 for a DIB made a picture, the number of dropped files read for a drop
// list (each through InsertImageFile, with its messages), 0 for a file
// group (its pictures still reach the sink; the walk ends at the first
// file no handler reads) and when nothing usable was found.
int PasteImagesFromDataObject(IDataObject* data, PictureSink* sink);

// 1 when a name of the DROPFILES block, or of the file-group descriptor
// block (8-bit or wide names), matches the picture file patterns.
int DropListHasPictureFile(const void* block, std::size_t size);
int FileGroupHasPictureFile(const void* block, std::size_t size, bool wide);

}  // namespace norvane
