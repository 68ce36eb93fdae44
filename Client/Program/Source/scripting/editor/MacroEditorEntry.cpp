/*
 * Runs the macro editor dialog on the macro files of the general and workspace folders.
 * RunMacroEditor ties a MacroEditor to a LocalMacroTarget, fills it with stored texts, a pending
 * text or a read failure, and then waits in the dialog's modal loop. During that loop the editor
 * writes back through the target: save for the macro opened at the start, saveAs for a chosen
 * name. The place of a newly saved macro is noted for the caller to take. InstallMacroEditor
 * registers RunMacroEditor as the opener other code calls.
 */
#include "Client/Program/Source/scripting/MacroEditorEntry.h"

#include <memory>

#include "Client/Program/Source/scripting/MacroFolder.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/scripting/editor/MacroEditor.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

namespace {

constexpr HRESULT kHresultMacroExists = hresultFrom(0x80070050u);

bool IsLocalLocation(int location) {
  return location == kMacroLocationGeneral || location == kMacroLocationWorkspace;
}

// The macros of a local folder as they are now.
std::unique_ptr<MacroFileList> ScannedLocalList(int location) {
  // A hook that is not set counts as an empty workspace path.
  const std::string workspace =
      FrameHooks().workspaceMacroFolder != nullptr ? FrameHooks().workspaceMacroFolder() : "";
  auto list = std::make_unique<MacroFileList>(location, MacroLocationFolder(location, workspace));
  list->scan();
  return list;
}

std::u16string WideTextOf(const char* stored) {
  if (stored == nullptr) return {};
  ByteBuffer buffer;
  // The returned string is built before the buffer is destroyed, so it does not depend on it.
  return TextToWide(stored, -1, &buffer);
}

// Saves to the macro files of the general and the workspace folders; the
// item of an existing macro is held open for writing while its editor runs.
class LocalMacroTarget final : public MacroTarget {
 public:
  explicit LocalMacroTarget(int location) : location_(location) {}
  ~LocalMacroTarget() override {
    // The body runs while list_ still exists, so the item it handed out can be closed here.
    if (item_ != nullptr) item_->closeEdit();
  }

  // Opens the existing macro for writing and reads it.
  HRESULT openExisting(const std::string& name, bool forWriting, std::u16string* description,
                       std::u16string* text) {
    if (!IsLocalLocation(location_)) return E_NOTIMPL;
    // Kept in a member because item_ points to an entry of this list for as long as the editor
    // runs.
    list_ = ScannedLocalList(location_);
    MacroListItem* item = list_->findItem(name.c_str());
    if (item == nullptr || item->isFolder()) return kHresultMacroNotFound;
    if (forWriting) {
      const HRESULT opened = item->openForEdit(nullptr, true, false, false);
      if (FAILED(opened)) return opened;
      // Set only after the open succeeded, so save and the destructor never act on an item that is
      // not open.
      item_ = item;
    }
    char* storedDescription = nullptr;
    char* storedText = nullptr;
    const HRESULT read = item->getContents(&storedDescription, &storedText, nullptr);
    if (SUCCEEDED(read)) {
      *description = WideTextOf(storedDescription);
      *text = WideTextOf(storedText);
    }
    // The wide copies exist by now, so the stored texts are released whether the read succeeded or
    // not.
    PrivateHeapFree(storedDescription);
    PrivateHeapFree(storedText);
    return read;
  }

  HRESULT save(const char* description, const char* text) override {
    if (item_ == nullptr) return E_UNEXPECTED;
    const HRESULT hr = item_->save(description, text);
    if (SUCCEEDED(hr)) static_cast<MacroFileItem*>(item_)->markWritten(nullptr);
    return hr;
  }

  HRESULT saveAs(const std::u16string& path, int location, bool overwrite, const char* description,
                 const char* text) override {
    if (!IsLocalLocation(location)) return E_NOTIMPL;
    // Scanned afresh on each call, so a macro that appeared after the editor opened is seen.
    std::unique_ptr<MacroFileList> list = ScannedLocalList(location);
    const std::string name = Utf16ToUtf8(path);
    MacroListItem* item = list->findItem(name.c_str());
    // A folder is refused even with overwrite set. For a present macro "Tidy", overwrite false
    // returns kHresultMacroExists and true goes on to rewrite it.
    if (item != nullptr && item->isFolder()) return kHresultMacroExists;
    if (item != nullptr && item->state() == MacroListItem::kStatePresent && !overwrite)
      return kHresultMacroExists;
    // Remembered before item is reassigned, because only an entry added here may be removed after
    // a failure.
    const bool added = item == nullptr;
    if (added) item = list->addItem(name.c_str());
    if (item == nullptr) return E_INVALIDARG;
    HRESULT hr = item->openForEdit(nullptr, false, added, false);
    if (SUCCEEDED(hr)) hr = item->save(description, text);
    // Closed on success and failure alike, before the item is reopened for removal or marked as
    // written.
    item->closeEdit();
    if (FAILED(hr) && added) {
      // A new macro that could not be written does not stay behind.
      (void)item->openForEdit(nullptr, false, false, true);
      return hr;
    }
    if (SUCCEEDED(hr)) static_cast<MacroFileItem*>(item)->markWritten(name.c_str());
    return hr;
  }

  bool isFolder(int location, const std::u16string& path) override {
    if (!IsLocalLocation(location)) return false;
    std::unique_ptr<MacroFileList> list = ScannedLocalList(location);
    MacroListItem* item = list->findItem(Utf16ToUtf8(path).c_str());
    return item != nullptr && item->isFolder();
  }

 private:
  int location_;
  std::unique_ptr<MacroFileList> list_;
  MacroListItem* item_ = nullptr;
};

}  // namespace

int RunMacroEditor(WindowHandle owner, const MacroLocation& where, const std::u16string& name,
                   int mode) {
  LocalMacroTarget target(where);
  MacroEditor editor(&target, mode);
  editor.setPath(name);
  editor.setLocation(where);
  const bool isNew = mode != kMacroEditExisting && mode != kMacroEditView;
  // Mode 2 is a copy: it counts as new, yet reads the existing texts, without holding that macro
  // open for writing.
  if (!isNew || mode == 2) {
    std::u16string description;
    std::u16string text;
    const HRESULT read =
        target.openExisting(Utf16ToUtf8(name), mode == kMacroEditExisting, &description, &text);
    if (FAILED(read)) {
      editor.setReadFailure(read);
    } else {
      editor.setTexts(std::move(description), std::move(text));
    }
  } else {
    // A recorded script starts the new macro.
    std::u16string description;
    std::u16string text;
    if (TakePendingMacroText(&description, &text)) {
      editor.setTexts(std::move(description), std::move(text));
    }
  }
  const int result = static_cast<int>(editor.run(owner));
  // Path and location are read after run because the Save dialog may have changed them. An edited
  // existing macro is not noted.
  if (isNew && (result == kMacroEditorSaved || result == kMacroEditorSavedToPlay)) {
    NoteSavedMacro(SavedMacro{editor.location(), editor.path()});
  }
  return result;
}

void InstallMacroEditor() { SetMacroEditorOpener(RunMacroEditor); }

}  // namespace norvane::scripting
