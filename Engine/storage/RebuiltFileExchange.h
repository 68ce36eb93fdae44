#pragma once
// The end of a rebuild: the rebuilt copy of a file takes the file's name
// and the old contents stay beside it under a backup name (the name with
// its extension replaced, cards.fil giving cards.fil.old). The main name
// never goes missing on the way (ExchangeFiles). The file objects follow:
// the rebuilt one takes the main name, the old one the backup name; both
// OS files are opened again on their next use.
//
// REQUIRES: the engine's window thread.

#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

// 0; 255 no memory; the flush of the rebuilt file; 49 when the names could
// not be exchanged (nothing changed then); the reopening's failure.
Status ExchangeRebuiltFile(DataFile* old, DataFile* rebuilt, const std::string& rebuiltPath,
                           const char* backupExtension);

}  // namespace norvane
