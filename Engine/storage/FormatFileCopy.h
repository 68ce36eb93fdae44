#pragma once
// A fresh format file for a rebuild and the copy of what can still be read
// from the old one: every format whose Format blob passes its check (with
// its description and definitions block when they pass theirs), the
// FormatFile blob, the named items, the password table, the rules text,
// the description, the default sequence and the mark of slot 8. An item
// that fails its check is left out; a failing write to the new file ends
// the copy. Items are copied only from a source of format version 4 or
// later.
//
// REQUIRES: the engine's window thread.

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

// Creates the named format file (it must not exist; layout 1) with format
// version 5, the record slots 0 to 9 and the no-password digest. On
// failure nothing is handed out and the file's use is dropped.
Status CreateFormatFileForRebuild(DataFile** file, const char* name);

Status CopyFormatFile(DataFile* destination, DataFile* source);

// Slot 1 has an item.
bool HasFormatFileBlob(DataFile* file);
// The format with the empty name has an item 0.
bool HasUnnamedFormat(DataFile* file);

}  // namespace norvane
