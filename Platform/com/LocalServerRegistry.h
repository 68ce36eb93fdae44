#pragma once
// Registration of servers in the registry: the default value of
// HKCR "CLSID\{...}\LocalServer" is a local server's command line, the
// program path in double quotes, possibly followed by arguments; that of
// "CLSID\{...}\InprocServer32" an in-process server's library.

#include <string>
#include <string_view>
#include <vector>

#include "Platform/com/Guid.h"
#include "Platform/com/HResult.h"

// Writes the class's LocalServer command line.
[[nodiscard]] HRESULT RegisterLocalServer(const CLSID& clsid, const std::string& commandLine);
// Writes the class's InprocServer32 library: its absolute path.
[[nodiscard]] HRESULT RegisterInprocServer(const CLSID& clsid, const std::string& libraryPath);
// Deletes the class's key "CLSID\{...}" with everything below it.
[[nodiscard]] HRESULT UnregisterClass(const CLSID& clsid);
// The class's LocalServer command line, else its LocalServer32 one;
// REGDB_E_CLASSNOTREG when both are absent or empty.
[[nodiscard]] HRESULT LookupLocalServer(const CLSID& clsid, std::string* commandLine);

// The class's InprocServer32 library path; REGDB_E_CLASSNOTREG when absent
// or empty.
[[nodiscard]] HRESULT LookupInprocServer(const CLSID& clsid, std::string* libraryPath);

// The words of a command line: blanks separate words, and a double quote
// starts or ends a stretch in which they do not; the quotes themselves are
// dropped. False for an unbalanced quote or no words.
bool SplitServerCommandLine(std::string_view commandLine, std::vector<std::string>* words);
