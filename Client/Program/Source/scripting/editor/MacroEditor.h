#pragma once
// The "Edit Macro" dialog (28829): the description and the script of one
// macro in a plain edit box with a fixed-pitch font (a rich one when the
// ini file's "Test" section asks for "Rich Text Macro Editor"), the
// line and column of the caret, the size it was last closed at, a file
// embedded as a function that returns its text, and the script handed to
// an external editor. The dialog reads and writes no macro file itself:
// it saves through the target its caller gives it.
//
// REQUIRES: the frame thread; one editor at a time (the message hook and
// the line/column display are the thread's).

#include <cstdint>
#include <functional>
#include <string>

#include "Client/Program/Source/scripting/MacroEditorEntry.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/com/HResult.h"

namespace norvane::scripting {

inline constexpr int kMacroEditExisting = 0;
inline constexpr int kMacroEditNew = 1;
inline constexpr int kMacroEditView = 3;

// The editor's results: Close, Save, Save & Play.
inline constexpr intptr_t kMacroEditClosed = 0;
inline constexpr intptr_t kMacroEditSaved = 1;
inline constexpr intptr_t kMacroEditSavedToPlay = 1045;

// Who saves the macro. Texts are stored 8-bit text (Windows-1252, or UTF-8
// after its mark).
class MacroTarget {
 public:
  virtual ~MacroTarget() = default;
  // The macro that is being edited (mode 0).
  [[nodiscard]] virtual HRESULT save(const char* description, const char* text) = 0;
  // A new macro at the path of that location; 0x80070050 when it exists
  // and overwrite is false.
  [[nodiscard]] virtual HRESULT saveAs(const std::u16string& path, int location, bool overwrite,
                                       const char* description, const char* text) = 0;
  // Told after a successful save and saveAs.
  virtual void afterSave() {}
  virtual void saved(int location, const std::u16string& path) { (void)location, (void)path; }
  // Whether the path names a folder of that location.
  virtual bool isFolder(int location, const std::u16string& path) {
    (void)location, (void)path;
    return false;
  }
};

// The Save Macro dialog as the editor runs it: the location and the path
// offered, the ones chosen; what the user ended it with: 0 (cancelled),
// kMacroEditSaved (Save) or kMacroEditSavedToPlay (Save & Play).
using SaveMacroChooser =
    std::function<int(WindowHandle owner, int& location, std::u16string& path)>;
// Tests put their own chooser in place; an empty one puts back the Save
// Macro dialog.
void SetSaveMacroChooser(SaveMacroChooser chooser);

class MacroEditor final : public DialogObject {
 public:
  // Mode 0 edits the macro the target saves, 3 only shows it, any other
  // mode is a new macro whose name the Save Macro dialog asks for.
  MacroEditor(MacroTarget* target, int mode);

  void setPath(std::u16string path) { path_ = std::move(path); }
  void setLocation(int location) { location_ = location; }
  void setTexts(std::u16string description, std::u16string text);
  // The macro's text could not be read: the dialog shows why when it
  // opens and, having nothing to save, only shows the boxes.
  void setReadFailure(HRESULT failure) { readFailure_ = failure; }

  // Runs the dialog (help context 28829): kMacroEditClosed, kMacroEditSaved
  // or kMacroEditSavedToPlay; -1 when the dialog cannot be made.
  intptr_t run(WindowHandle owner);

  const std::u16string& path() const { return path_; }
  int location() const { return location_; }
  bool modified() const { return modified_; }

  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

 private:
  void initialise();
  void fillBoxes();
  void updateSaveButtons();
  void refreshLineColumn();
  void layOut(int width, int height);
  void storeRectangle();
  void command(int id, std::uint32_t code);
  void saveExisting(int id);
  void saveNew(int id);
  // Reads both boxes into description_ and text_.
  void readBoxes();
  void embedFile();
  void insertEmbeddedFile(const std::string& path);
  // False (the script left as it was) when it fails.
  bool runExternalEditor();
  static LResult hook(int code, WParam wParam, LParam lParam);

  MacroTarget* target_;
  int mode_;
  std::u16string path_;
  int location_ = -2;
  std::u16string description_;
  std::u16string text_;
  HRESULT readFailure_ = S_OK;
  bool modified_ = false;
  bool richText_ = false;
  bool initialising_ = false;
  int minWidth_ = 0;
  int minHeight_ = 0;
  // The script box's right and bottom edges as the last layout left them,
  // and the client size they belong to.
  int boxRight_ = 0;
  int boxBottom_ = 0;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  WindowHandle box_ = 0;
  WindowHandle lineColumn_ = 0;
};

// Runs the editor on the macro (or folder) of that path at that location,
// as OpenMacroEditor does once InstallMacroEditor has put it in place.
// Macros of the general and the workspace folder are read and written
// here; the editor shows why a macro could not be read and then saves
// nothing. A new macro starts with the texts pending for it and is noted
// as the one saved.
int RunMacroEditor(WindowHandle owner, const MacroLocation& where, const std::u16string& name,
                   int mode);
void InstallMacroEditor();

// The command ids of the dialog.
inline constexpr int kMacroEditSaveAs = 1117;
inline constexpr int kMacroEditSaveAndPlay = 1045;
inline constexpr int kMacroEditEmbed = 1046;
inline constexpr int kMacroEditExternal = 1047;
inline constexpr int kMacroEditDescription = 1009;
inline constexpr int kMacroEditScript = 1120;
inline constexpr int kMacroEditName = 1122;
inline constexpr int kMacroEditLineColumn = 1215;

}  // namespace norvane::scripting
