#include "Engine/storage/RebuiltFileExchange.h"

#include <new>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/FileExchange.h"
#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane {

Status ExchangeRebuiltFile(DataFile* old, DataFile* rebuilt, const std::string& rebuiltPath,
                           const char* backupExtension) {
  std::string main;
  std::string backup;
  try {
    main = GetActualFileName(old->path_);
    backup = main;
    SetExtension(backup, backupExtension, false);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // Everything of the rebuilt file is on disk before a name points at it;
  // the old file's state goes to what becomes the backup.
  Status status = DataFile::flush(rebuilt);
  if (status != kStatusOk) return status;
  (void)DataFile::flush(old);
  (void)ReleaseOsFile(*old);
  (void)ReleaseOsFile(*rebuilt);
  status = ExchangeFiles(main, rebuiltPath, backup);
  if (status != kStatusOk) return status;
  NormalisePath(backup);
  rebuilt->path_ = main;
  old->path_ = backup;
  status = CFixOpenP(*rebuilt);
  rebuilt->inUseAtOpen_ = 0;
  return status;
}

}  // namespace norvane
