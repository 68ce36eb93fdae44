#pragma once
// The macros kept as files in a local folder (the general and the
// workspace macro folders): the list of one location, built by scanning
// its folder (a folder level is a directory whose name ends in ".qvs";
// a database's own "<name>.fil.qvs" is left out), and the file-backed
// item that reads, writes, creates, deletes and renames a macro. A file is
// an optional UTF-8 mark, an optional line "' Description: <text>" and the
// macro text; each read or write holds the file's one-byte lock (and the
// engine's gate lock, which the engine's readers of the same folders take).
//
// Names are refused (E_INVALIDARG) before anything is read or written
// when they are no valid macro names or would climb out of the folder; a
// file that is not a regular file is refused too.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <string>

#include "Client/Program/Source/serverlink/MacroListBase.h"

namespace norvane::scripting {

inline constexpr int kMacroLocationGeneral = 0;
inline constexpr int kMacroLocationWorkspace = 1;
inline constexpr int kMacroLocationPath = -1;

// The folder of location 0: the default value of the key "Shared Macro
// Directory", else the documents folder's "Norvane"; of location 1 the
// workspace's macro folder (when given), else the same documents folder.
std::string MacroLocationFolder(int location, const std::string& workspaceFolder);

class MacroFileList;

class MacroFileItem final : public norvane::MacroListItem {
 public:
  MacroFileItem(MacroFileList* list, bool folder);
  ~MacroFileItem() override;

  // The description and the text (private-heap copies, either may be
  // null); never a waiter. A directory reads as a folder with empty parts.
  [[nodiscard]] HRESULT getContents(char** description, char** text, IRConv** waiter) override;
  // Opens the file for writing: existing only with openExisting, new only
  // with createNew (0x80070050 when it exists), else opened or created.
  // With deleteOnClose the item is deleted (a folder's directory removed);
  // a file already gone counts as deleted.
  [[nodiscard]] HRESULT openForEdit(IRConv** out, bool openExisting, bool createNew,
                                    bool deleteOnClose) override;
  [[nodiscard]] HRESULT rename(IRConv** out, const char* newName) override;
  // Makes the directory of the folder name.
  [[nodiscard]] HRESULT create(IRConv** out, const char* name) override;
  void closeEdit() override;
  // Writes the whole file on the handle openForEdit opened; 0x80070070
  // when fewer bytes were written.
  [[nodiscard]] HRESULT save(const char* description, const char* text) override;
  void setContents(const char* description, const char* text) override;
  const char* language() const override { return "VBScript"; }
  void flush(std::uint8_t) override {}
  char* fullName(const char* name) const override;

  // The item now has this name and is present; the list counts a change.
  void markWritten(const char* name);
  bool readOnly() const { return (attributes() & kAttributeReadOnly) != 0; }

 private:
  MacroFileList* fileList() const;
  // The item's file path, empty when its name is refused.
  std::string path() const;

  int handle_ = -1;
};

class MacroFileList final : public norvane::MacroList {
 public:
  MacroFileList(int location, std::string folder);

  // Destroys every item and reads the folder again.
  void scan();
  // The present item of that name, ignoring case, or null.
  MacroListItem* findItem(const char* name) override;
  // A new item of the name (not yet on disk); null for a refused name.
  MacroListItem* addItem(const char* name) override;
  MacroListItem* addFolder(const char* name) override;
  // Every present item: location, name, visible and folder (-1 or 0).
  void enumerate(const std::function<void(int location, const char* name, int visible,
                                          int isFolder)>& visit) const;

  int location() const { return location_; }
  const std::string& folder() const { return folder_; }
  // The file path of an item name, empty for a refused one.
  std::string pathOf(const char* name) const;

 private:
  void scanFolder(const std::string& prefix, int depth);
  MacroFileItem* addNamed(const char* name, bool folder);

  int location_;
  std::string folder_;
};

// The downloaded macro text (UTF-16) as the macro file at path: plain
// ASCII as it is, anything else as marked UTF-8. 1 when written, else 0.
int WriteMacroFileText(const char* path, const char16_t* text, int length);

}  // namespace norvane::scripting
