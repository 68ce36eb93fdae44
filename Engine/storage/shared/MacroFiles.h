#pragma once
// Macro files beside a database: reading one under the gate lock,
// enumerating macro folders, and the target a macro is written into.

#include <cstdint>
#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane {

// Splits a macro text into its description and body, each a NUL-terminated
// text from the C heap that the caller frees (SplitMacroText has this form).
using MacroTextSplitter = void (*)(const char* text, int64_t n, char** descOut, char** bodyOut);

// Reads the macro file under its gate lock and splits it with split; both
// out texts are set to null first and stay null for an empty file. 0, or an
// HRESULT built from the OS error (0x80070000 | error).
int32_t ReadMacroFileRaw(const char* path, MacroTextSplitter split, char** descOut,
                         char** bodyOut);

// The same as a status: 0; 54 when the file is refused (access denied,
// sharing or lock violation: another holder does not share it); 17 otherwise.
Status ReadMacroFile(const char* path, MacroTextSplitter split, char** descOut, char** bodyOut);

// Answers 0 to stop the enumeration.
using MacroFileCallback = int (*)(void* context, const char* name);

// Calls back, in name order, with each file of the pattern's search without
// its last extension and, when listFolders or recurse is set, with each
// folder as its name with the last extension replaced by '/' (sub.qvs gives
// "sub/"); folders whose name before the extension ends in ".fil" (any
// case) are the databases' own macro folders and are left out. With recurse
// a folder's contents follow its name and "/" alone ends them.
// 1 when the enumeration ran to its end, 0 when the callback stopped it.
int EnumerateMacroFiles(const char* pattern, bool listFolders, bool recurse,
                        MacroFileCallback callback, void* context);

// A macro file held open for writing: readers may open it, other writers
// are refused while it is held.
class MacroFileTarget {
 public:
  MacroFileTarget() = default;
  virtual ~MacroFileTarget();
  MacroFileTarget(const MacroFileTarget&) = delete;
  MacroFileTarget& operator=(const MacroFileTarget&) = delete;

  // Opens the file, which must exist when mustExist is set and else must be
  // new when createNew is set (or is opened or created). 0, or 4 access
  // denied, 54 in use, 39 exists, 17 any other failure.
  virtual Status open(const char* name, bool mustExist, bool createNew);

  // Replaces the file's whole text with the count bytes, under the gate
  // lock. The text goes to a new file in the same folder that then takes
  // the old one's name, so a reader sees the old text or the new, never a
  // mixture, and a failed write leaves the old text. 0, or 6 when the text
  // could not be written completely.
  virtual Status writeAll(const void* bytes, uint64_t count);

  // The file was empty when opened.
  bool empty() const { return empty_; }

 private:
  int handle_ = -1;
  bool empty_ = false;
  std::string path_;
};

}  // namespace norvane
