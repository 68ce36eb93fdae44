/*
 * Holds the process's one pointer to the local data file, without owning the file.
 */
#include "Client/Program/Source/search/ClientLocalFile.h"

namespace norvane::selection {

namespace {
LLFCB* g_localDataFile = nullptr;
}  // namespace

LLFCB* ClientLocalDataFile() { return g_localDataFile; }

void SetClientLocalDataFile(LLFCB* file) { g_localDataFile = file; }

}  // namespace norvane::selection
