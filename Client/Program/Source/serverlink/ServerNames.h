#pragma once
// Names of databases and format files that live on a remote server:
// "norvane://", the server's address, a separator and the path of the file
// on that server ('/' and '\' both separate). Plain names are local files.
// Every text handed out is a new allocation of the C heap (malloc) that
// the caller frees. The extension kind (0 "fil", 1 "fmt", 2 "frm") is
// given to local names only.

#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"

namespace norvane {

// A scheme name that ends before the separator after its server.
inline constexpr Status kStatusBadServerName{10};
// "The filename has an invalid format."
inline constexpr HRESULT kHResultBadFileName = hresultFrom(0x80041203u);

// The text after "norvane://" (case ignored, either separator), or null
// when the name does not start so; "norvane:" alone or followed by
// anything else (a virtual-folder path) is no server name.
const char* SkipServerScheme(const char* name);

// The server (empty for a local name) and the path (a local one given the
// kind's extension). 0, kStatusBadServerName or kStatusOutOfMemory; on an
// error nothing is left allocated and the outputs are null.
[[nodiscard]] Status SplitServerPath(const char* name, char** server, char** path,
                                     int extensionKind);
// The same as an HRESULT (S_OK, kHResultBadFileName, E_OUTOFMEMORY, E_FAIL).
[[nodiscard]] HRESULT SplitServerPathResult(const char* name, char** server, char** path,
                                            int extensionKind);
// The name again with '/' after the server, or the extension-adjusted
// local path; null on an error.
char* BuildServerUrl(const char* name, int extensionKind);
// As SplitServerPath, with a local path split at its last '/', ':' or '\'
// into folder and file (the file given the extension); a server path is
// all file.
// Whether two names (of databases or format files) name the same file:
// server names when their servers are the same without regard to case
// and their paths are equal; local names when their full paths are equal.
// Case counts in paths: two local files that differ only in case are two
// files here.
bool SameDatabaseName(const char* a, const char* b);

[[nodiscard]] Status SplitServerPathAndFolder(const char* name, char** server, char** folder,
                                              char** file, int extensionKind);

}  // namespace norvane
