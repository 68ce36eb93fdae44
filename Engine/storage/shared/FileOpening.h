#pragma once
// Opening and creating the block files of the handle pool (HandlePool.h).
// An open file holds its OS file only while the pool lets it: every sector
// access asks GetOsFile, which reopens a closed OS file (CFixOpenP).
//
// A file that another process holds, or that cannot be written, is opened
// read-only without an error and stays so (actuallyReadOnly_); its writers
// then get 4. When the OS refuses an open because too many files are open,
// the least recently used file gives up its OS file (FreeOneHandle) and the
// open is tried again.
//
// REQUIRES: the engine's window thread only.

#include <cstdint>
#include <string>

#include "Engine/storage/shared/HandlePool.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class OsFile;

// Resets the block state, keeps role and openFlags (kOpenFlagReadOnly opens
// read-only), copies the path and opens the file (CFixOpenP). An OS file
// the object still held is closed first. 0; 10 not found; 11 cannot be
// opened; 255 no memory for the path.
Status OpenBlockFile(PooledBlockFile& file, const std::string& path, int32_t role,
                     uint32_t openFlags);

// Resets the block state (role −1, openFlags 0), copies the path, creates
// or opens the file for reading and writing, then keeps the name as the
// file system spells it. 0; 13 the file cannot be created (a folder on the
// way is missing, or access is denied); 11 too many open files and none
// could be closed; 15 any other failure; 255 no memory.
Status CreateBlockFile(PooledBlockFile& file, const std::string& path, bool deleteOnClose);
// The same for a file that is to get its name only once its first contents
// are on disk (NameCreatedBlockFile): the file is made without a name in
// the path's folder (nameless_), or by name where the file system cannot
// do that. Not marked for deletion; closing it before it is named leaves
// nothing behind.
Status CreateUnnamedBlockFile(PooledBlockFile& file, const std::string& path);
// Gives a file of CreateUnnamedBlockFile its path once the caller has
// written its contents: they are synced first, and an existing file of that
// name is never replaced. Then deleteOnClose takes effect. 0 (also for a
// file that has its name already); 39 the name exists by now; 13 the
// folder refuses the name; 15 any other failure.
Status NameCreatedBlockFile(PooledBlockFile& file, bool deleteOnClose);

// Opens the file's OS file when it is closed: for reading and writing,
// read-only when asked or when the file was found read-only before. An
// access refusal makes the file read-only from now on and tries once more;
// too many open files frees a handle and tries again. Then the in-use mark
// found on disk becomes inUseAtOpen_ (unless this process has set the mark
// itself). 0; 10 not found; 11 cannot be opened.
Status CFixOpenP(PooledBlockFile& file);

// The OS file, opened first when closed (CFixOpenP's status). The answer
// stays valid until the next open through the pool, which may close it.
Status GetOsFile(PooledBlockFile& file, OsFile** out);

// The OS file's logical length; 9 when it reads as all ones.
Status FileLength(PooledBlockFile& file, uint64_t* length);

// Closes the OS file; the file stays open and reopens on its next access.
// 12 when the OS close fails.
Status ReleaseOsFile(PooledBlockFile& file);

// file.resetBlockState().
void ResetBlockState(PooledBlockFile& file);

}  // namespace norvane
