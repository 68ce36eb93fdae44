// The Edit Macro dialog as a user works it (the steps run inside its modal
// loop): saving in each mode, the refused shrink and the stored rectangle,
// embedding a file, the external editor, and macros that cannot be read.

#include "Client/Program/Source/scripting/editor/MacroEditor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTextEdit>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/scripting/MacroEditorEntry.h"
#include "Client/Program/Source/scripting/MacroFolder.h"
#include "Client/Program/Source/scripting/MacroRecorder.h"
#include "Client/Program/Source/scripting/MacroTree.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/scripting/editor/MacroEditorText.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// What the dialog asked its caller to do.
class RecordingTarget final : public MacroTarget {
 public:
  // Notes the call before answering saveResult, so a refused save can still be counted. Both
  // pointers must be non-null, since they are assigned to std::string.
  HRESULT save(const char* description, const char* text) override {
    ++saves;
    savedDescription = description;
    savedText = text;
    return saveResult;
  }
  // Succeeds without touching the disk. Each path is kept, but only the last call's location,
  // overwrite flag and texts.
  HRESULT saveAs(const std::u16string& path, int location, bool overwrite, const char* description,
                 const char* text) override {
    savedAs.push_back(path);
    savedLocation = location;
    savedOverwrite = overwrite;
    savedDescription = description;
    savedText = text;
    return S_OK;
  }
  void afterSave() override { ++afterSaves; }
  // Kept apart from savedAs so a test can check that the editor reports the very path it saved to.
  void saved(int, const std::u16string& path) override { told.push_back(path); }
  // Makes "Tools" a folder and "Tools/Tidy" a macro, which decides what the editor offers to its
  // Save dialog.
  bool isFolder(int, const std::u16string& path) override { return path == u"Tools"; }

  int saves = 0;
  int afterSaves = 0;
  HRESULT saveResult = S_OK;
  std::string savedDescription;
  std::string savedText;
  std::vector<std::u16string> savedAs;
  std::vector<std::u16string> told;
  // A value that no test uses as a location, so a saveAs that never happened cannot pass for a
  // real one.
  int savedLocation = -99;
  bool savedOverwrite = false;
};

// Every text a window's children show, one after another.
std::u16string TextsOf(WindowHandle window) {
  // The texts are joined without separators, so callers search for a fragment instead of comparing
  // the whole.
  std::u16string texts;
  for (WindowHandle child : GetChildWindows(window)) texts += GetWindowText(child);
  return texts;
}

// Binary mode keeps CR LF as it is on disk, which the file tests compare exactly. A file that
// cannot be opened gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives each test its own temporary folder as the shared macro directory, which is where
// RunMacroEditor finds the general macros. The static helpers look windows up anew on each call,
// so steps can use them before, during and after a dialog's life.
class MacroEditorTest : public registry::testing_support::PrivateConfigTest {
 protected:
  void SetUp() override {
    PrivateConfigTest::SetUp();
    ui_test::EnsureUiThread();
    general_ = testing_env::makeTempFolder("general");
    ASSERT_EQ(SetRegistryString("Shared Macro Directory", "", general_.c_str(), nullptr),
              registry::kSuccess);
  }
  void TearDown() override {
    // These switches change how the next dialog is built, so one test's choice must not reach the
    // following test.
    for (const char* key : {"Embed Macro Data", "External Macro Editor", "Rich Text Macro Editor"})
      WriteIniString("Test", key, nullptr, GetPrivateIniPath());
    // Some choosers capture a test's locals by reference and must not stay installed after that
    // test.
    SetSaveMacroChooser(nullptr);
  }
  static void setIni(const char* key, const std::string& value) {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(WriteIniString("Test", key, value.c_str(), GetPrivateIniPath()));
  }
  // Finds the dialog by its caption, so it gives 0 for a new or a viewed macro, which are titled
  // "New Macro" and "View Macro".
  static WindowHandle editor() { return TopWindow(u"Edit Macro"); }
  static WindowHandle box(WindowHandle dialog) { return GetDlgItem(dialog, kMacroEditScript); }
  static void type(WindowHandle dialog, const std::u16string& text) {
    // Replaces the whole script at once instead of sending keys.
    SetWindowText(box(dialog), text);
  }
  static bool enabled(WindowHandle dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id));
  }
  static std::string storedRectangle() {
    std::string text;
    // The marker lets a test compare for a missing value in the same way as for a stored one.
    return ReadSettingsText("User Interface", "Macro Edit Window", &text) ? text : "(none)";
  }
  // A shell script as the external editor; it writes its text into the
  // file it is given and notes the file's mode beside itself.
  std::string editorScript(const std::string& newText) {
    const std::string folder = testing_env::makeTempFolder("editor");
    const std::string path = folder + "/edit.sh";
    // The new text stands between single quotes in the shell, so it must not contain one. printf
    // '%s' adds no line end, so the text can be compared exactly after it is read back.
    std::ofstream(path) << "#!/bin/sh\nstat -c %a \"$1\" > \"" << folder << "/mode\"\nprintf '%s' '"
                        << newText << "' > \"$1\"\n";
    ::chmod(path.c_str(), 0700);
    modeFile_ = folder + "/mode";
    return path;
  }

  std::string general_;
  std::string modeFile_;
};

TEST_F(MacroEditorTest, AnUnchangedMacroClosesOnSaveWithoutWriting) {
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setPath(u"Tools/Tidy");
  dialog.setTexts(u"Tidies up", u"x = 1");
  bool saveWasOff = false;
  std::u16string playText;
  std::u16string name;
  // A step pairs a condition to wait for with an action to run. The script has to exist before run
  // is called, because run returns only when the dialog has closed.
  Script script({{[] { return editor() != 0; },
                  [&] {
                    const WindowHandle d = editor();
                    // Read before the press: Save is off for an unchanged macro, yet the OK
                    // command still closes the dialog with the saved result.
                    saveWasOff = !enabled(d, kIdOk);
                    playText = GetDlgItemText(d, kMacroEditSaveAndPlay);
                    name = GetDlgItemText(d, kMacroEditName);
                    Press(d, kIdOk);
                  }}});
  EXPECT_EQ(dialog.run(0), kMacroEditSaved);
  EXPECT_TRUE(saveWasOff);
  EXPECT_EQ(playText, u"&Play");
  // The name field shows only the last part of the path, so "Tools/Tidy" appears as "Tidy".
  EXPECT_EQ(name, u"Tidy");
  // The saved result alone does not prove a write; the counter shows that the target was never
  // called.
  EXPECT_EQ(target.saves, 0);
}

TEST_F(MacroEditorTest, AnEditTurnsSaveOnAndSavesBothTextsThroughTheTarget) {
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setTexts(u"old", u"x = 1");
  std::u16string playText;
  Script script({{[] { return editor() != 0; },
                  [&] {
                    const WindowHandle d = editor();
                    // The accented letter tells the encodings apart: it is the single byte E9 in
                    // Windows-1252 but the two bytes C3 A9 in UTF-8.
                    type(d, u"x = 2 ' caf\u00e9");
                    playText = GetDlgItemText(d, kMacroEditSaveAndPlay);
                    EXPECT_TRUE(enabled(d, kIdOk));
                    Press(d, kMacroEditSaveAndPlay);
                  }}});
  EXPECT_EQ(dialog.run(0), kMacroEditSavedToPlay);
  // A doubled ampersand shows as one, and the single one marks P as the access key. Before the
  // edit the same button reads "&Play".
  EXPECT_EQ(playText, u"Save && &Play");
  EXPECT_EQ(target.saves, 1);
  EXPECT_EQ(target.afterSaves, 1);
  // The description was not edited, but it is passed along with the changed script.
  EXPECT_EQ(target.savedDescription, "old");
  EXPECT_EQ(target.savedText, "x = 2 ' caf\xE9");  // Windows-1252
}

TEST_F(MacroEditorTest, AFailedSaveIsShownAndTheDialogStaysOpen) {
  RecordingTarget target;
  target.saveResult = E_ACCESSDENIED;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setTexts(u"", u"x = 1");
  std::u16string shown;
  Script script({{[] { return editor() != 0; },
                  [] {
                    type(editor(), u"x = 3");
                    // Posted so that this step returns before the failed save opens its message
                    // box; the next step then answers that box.
                    PostLocalMessage(editor(), kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
                  }},
                 {[] { return TopWindow(u"Norvane") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Norvane");
                    shown = TextsOf(box);
                    Press(box, kIdOk);
                  }},
                 {[] { return TopWindow(u"Norvane") == 0 && editor() != 0; },
                  [] { Press(editor(), kIdCancel); }}});
  // The last step waits until the box is gone and the editor is still there. Cancel then closes it
  // without a second save, so the count stays at 1.
  EXPECT_EQ(dialog.run(0), kMacroEditClosed);
  EXPECT_EQ(target.saves, 1);
  EXPECT_NE(shown.find(u"Norvane could not save the macro."), std::u16string::npos);
}

TEST_F(MacroEditorTest, ANewMacroIsSavedUnderTheNameTheSaveDialogGives) {
  RecordingTarget target;
  std::u16string offered;
  int offeredLocation = -99;
  // Location and path work both ways: they come in as the editor's offer and go out as the user's
  // choice. The offer is noted before it is overwritten.
  SetSaveMacroChooser([&](WindowHandle, int& location, std::u16string& path) {
    offered = path;
    offeredLocation = location;
    location = 1;
    path = u"Tools/My Test";
    return true;
  });
  MacroEditor dialog(&target, kMacroEditNew);
  dialog.setPath(u"Tools");
  dialog.setLocation(0);
  std::u16string caption, saveText;
  // Starts as true so that the test fails if the step that reads the buttons never runs.
  bool playShown = true;
  Script script({{[] { return TopWindow(u"New Macro") != 0; },
                  [&] {
                    const WindowHandle d = TopWindow(u"New Macro");
                    caption = GetWindowText(d);
                    saveText = GetDlgItemText(d, kIdOk);
                    playShown = GetDlgItem(d, kMacroEditSaveAndPlay) != 0 ||
                                GetDlgItem(d, kMacroEditSaveAs) != 0;
                    type(d, u"MsgBox 1");
                    Press(d, kIdOk);
                  }}});
  EXPECT_EQ(dialog.run(0), kMacroEditSaved);
  EXPECT_EQ(saveText, u"&Save...");
  EXPECT_FALSE(playShown);
  EXPECT_EQ(offered, u"Tools") << "a folder is offered as itself";
  EXPECT_EQ(offeredLocation, 0);
  // The chosen path reaches the target whole, with its folder, and exactly one save is made.
  ASSERT_EQ(target.savedAs, std::vector<std::u16string>{u"Tools/My Test"});
  EXPECT_EQ(target.savedLocation, 1);
  EXPECT_EQ(target.savedText, "MsgBox 1");
  EXPECT_EQ(target.told, target.savedAs);
  // The dialog takes over the chosen place. RunMacroEditor relies on this when it notes the saved
  // macro after the dialog has closed.
  EXPECT_EQ(dialog.path(), u"Tools/My Test");
  EXPECT_EQ(dialog.location(), 1);
}

TEST_F(MacroEditorTest, CancellingTheSaveDialogLeavesTheEditorOpen) {
  RecordingTarget target;
  int asked = 0;
  std::u16string offered;
  SetSaveMacroChooser([&](WindowHandle, int&, std::u16string& path) {
    // The count is also what the second step waits for, so Cancel is pressed only after the Save
    // dialog has been refused once.
    ++asked;
    offered = path;
    return false;
  });
  MacroEditor dialog(&target, 2);  // a copy of Tools/Tidy
  dialog.setPath(u"Tools/Tidy");
  Script script(
      {{[] { return TopWindow(u"New Macro") != 0; }, [] { Press(TopWindow(u"New Macro"), kIdOk); }},
       {[&] { return asked == 1; }, [] { Press(TopWindow(u"New Macro"), kIdCancel); }}});
  EXPECT_EQ(dialog.run(0), kMacroEditClosed);
  // The target does not call "Tools/Tidy" a folder, so its last part is dropped and "Tools" is
  // offered.
  EXPECT_EQ(offered, u"Tools") << "a macro offers its folder";
  EXPECT_TRUE(target.savedAs.empty());
}

TEST_F(MacroEditorTest, AViewedMacroIsReadOnlyWithCloseInPlaceOfSave) {
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditView);
  dialog.setTexts(u"d", u"x = 1");
  // Both switches are turned on so that the missing Embed and External buttons come from the view
  // mode and not from the settings.
  setIni("Embed Macro Data", "1");
  setIni("External Macro Editor", "ed");
  Rect closeIs;
  bool anySaveLeft = false, readOnly = false;
  Script script({{[] { return TopWindow(u"View Macro") != 0; },
                  [&] {
                    const WindowHandle d = TopWindow(u"View Macro");
                    for (int id : {kIdOk, kMacroEditSaveAs, kMacroEditSaveAndPlay, kMacroEditEmbed,
                                   kMacroEditExternal})
                      anySaveLeft = anySaveLeft || GetDlgItem(d, id) != 0;
                    // The style bit is tested on the box itself, since a viewed script is still
                    // shown in the same control.
                    readOnly = (GetWindowLongPtr(box(d), kGwlStyle) & kEsReadOnly) != 0;
                    GetChildRect(GetDlgItem(d, kIdCancel), &closeIs);
                    Press(d, kIdCancel);
                  }}});
  EXPECT_EQ(dialog.run(0), kMacroEditClosed);
  EXPECT_FALSE(anySaveLeft);
  EXPECT_TRUE(readOnly);
  EXPECT_LT(closeIs.top, 20) << "Close stands where Save stood";
}

TEST_F(MacroEditorTest, ShrinkingBelowTheOpeningSizeIsRefusedAndTheSizeIsRemembered) {
  RecordingTarget target;
  Rect opened, shrunk, grown, boxBefore, boxAfter, closeBefore, closeAfter, reopened;
  // Resizes from the window's present size and keeps its top left corner. After a refused shrink
  // by 50 and 40, growing by 80 and 60 therefore counts from the opening size.
  const auto moveBy = [](WindowHandle d, int dw, int dh) {
    Rect r;
    GetWindowRect(d, &r);
    MoveWindow(d, r.left, r.top, r.width() + dw, r.height() + dh, true);
  };
  {
    MacroEditor dialog(&target, kMacroEditExisting);
    Script script({{[] { return editor() != 0; },
                    [&] {
                      const WindowHandle d = editor();
                      GetWindowRect(d, &opened);
                      GetChildRect(box(d), &boxBefore);
                      GetChildRect(GetDlgItem(d, kIdCancel), &closeBefore);
                      moveBy(d, -50, -40);
                      // Read back at once, because the refusal shows only in the size the window
                      // really has after the move.
                      GetWindowRect(d, &shrunk);
                      moveBy(d, 80, 60);
                      GetWindowRect(d, &grown);
                      GetChildRect(box(d), &boxAfter);
                      GetChildRect(GetDlgItem(d, kIdCancel), &closeAfter);
                      Press(d, kIdCancel);
                    }}});
    dialog.run(0);
  }
  EXPECT_EQ(shrunk.width(), opened.width());
  EXPECT_EQ(shrunk.height(), opened.height());
  EXPECT_EQ(grown.width(), opened.width() + 80);
  EXPECT_EQ(boxAfter.width(), boxBefore.width() + 80) << "the script box grows";
  EXPECT_EQ(boxAfter.height(), boxBefore.height() + 60);
  EXPECT_EQ(closeAfter.left, closeBefore.left + 80) << "the buttons keep to the right";
  EXPECT_EQ(closeAfter.top, closeBefore.top);
  // The rectangle is compared after run has returned, and it is the grown one, not the one the
  // dialog opened with.
  EXPECT_EQ(storedRectangle(), FormatWindowRect(grown));

  // The next editor opens at that size; closed at its opening size it
  // forgets the stored rectangle.
  {
    MacroEditor dialog(&target, kMacroEditExisting);
    Script script({{[] { return editor() != 0; },
                    [&] {
                      const WindowHandle d = editor();
                      GetWindowRect(d, &reopened);
                      // Takes back exactly the 80 and 60 added before. That lands on the opening
                      // size, which is allowed because only smaller sizes are refused.
                      moveBy(d, -80, -60);
                      Press(d, kIdCancel);
                    }}});
    dialog.run(0);
  }
  EXPECT_EQ(reopened.width(), grown.width());
  EXPECT_EQ(reopened.height(), grown.height());
  EXPECT_EQ(storedRectangle(), "(none)");
}

TEST_F(MacroEditorTest, TheLineAndColumnFollowTheCaret) {
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setTexts(u"", u"first\nsecond line");
  std::u16string atStart, afterKey;
  Script script(
      {{[] { return editor() != 0; },
        [&] {
          const WindowHandle d = editor();
          atStart = GetDlgItemText(d, kMacroEditLineColumn);
          SendMessage(box(d), kEmSetSel, 9, 9);
          // The key-up gives the dialog an occasion to read the caret again. It is posted, so the
          // next step waits until the label has changed.
          PostLocalMessage(box(d), kMsgKeyUp, 0x25, 0);
        }},
       {[] { return GetDlgItemText(editor(), kMacroEditLineColumn) != u"Line: 1\r\nColumn: 1"; },
        [&] {
          afterKey = GetDlgItemText(editor(), kMacroEditLineColumn);
          Press(editor(), kIdCancel);
        }}});
  dialog.run(0);
  EXPECT_EQ(atStart, u"Line: 1\r\nColumn: 1");
  EXPECT_EQ(afterKey, u"Line: 2\r\nColumn: 4");
}

TEST_F(MacroEditorTest, TheRichSwitchEditsInARichBoxThatSavesAndFollowsTheCaret) {
  // Set before the dialog is made, since the switch decides which kind of box it gets.
  setIni("Rich Text Macro Editor", "1");
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setTexts(u"", u"one\ntwo");
  bool rich = false;
  std::u16string shownText, lineColumn;
  Script script({{[] { return editor() != 0; },
                  [&] {
                    const WindowHandle d = editor();
                    // The cast gives null for a widget of another class, so a non-null result
                    // proves the box is the rich one.
                    rich = qobject_cast<QTextEdit*>(WidgetOfWindow(box(d))) != nullptr;
                    shownText = GetWindowText(box(d));
                    // Position 8 is the end of the text if the line break counts as CR LF, and
                    // past the end if it counts as LF alone. The "!" has to land after "two"
                    // either way.
                    SendMessage(box(d), kEmSetSel, 8, 8);
                    SendMessage(box(d), kEmReplaceSel, 1, reinterpret_cast<LParam>(u"!"));
                    // Read in the same step with no key event, so the label must have followed the
                    // insertion by itself. Four characters stand before the caret in "two!", which
                    // makes column 5.
                    lineColumn = GetDlgItemText(d, kMacroEditLineColumn);
                    Press(d, kIdOk);
                  }}});
  EXPECT_EQ(dialog.run(0), kMacroEditSaved);
  EXPECT_TRUE(rich);
  EXPECT_EQ(shownText, u"one\ntwo");
  EXPECT_EQ(lineColumn, u"Line: 2\r\nColumn: 5");
  // The box shows LF alone, so the CR is put back on the way to the target.
  EXPECT_EQ(target.savedText, "one\r\ntwo!") << "the macro keeps CR LF";
}

TEST_F(MacroEditorTest, EmbeddingAnEmptyFileInsertsTheFunctionAtTheCaret) {
  setIni("Embed Macro Data", "1");
  const std::string folder = testing_env::makeTempFolder("embed");
  const std::string file = folder + "/empty.txt";
  std::ofstream(file).close();
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setTexts(u"", u"AB");
  std::u16string text;
  bool saveOn = false;
  Script script(
      {{[] { return editor() != 0; },
        [] {
          // Puts the caret between "A" and "B", so the test can see that the block goes in at the
          // caret and not at either end.
          SendMessage(box(editor()), kEmSetSel, 1, 1);
          // Posted because the file dialog runs a loop of its own, in which the next step has to
          // choose the file.
          PostLocalMessage(editor(), kMsgCommand, MakeWParam(kMacroEditEmbed, kBnClicked), 0);
        }},
       {[&] { return FileDialogChoose({Utf8ToUtf16(file)}); }, [] { FileDialogPress(kIdOk); }},
       {[] { return GetWindowText(box(editor())).size() > 2; },
        [&] {
          // The wait was for more than the two characters of "AB", so the block is in by now.
          text = GetWindowText(box(editor()));
          saveOn = enabled(editor(), kIdOk);
          Press(editor(), kIdCancel);
        }}});
  dialog.run(0);
  struct stat info {};
  // The expected stamp is made from the file's last write time in local time. Block and stamp come
  // from the same functions the tests include from the editor's text code, so what is checked here
  // is the place, the arguments and the line ends.
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  std::tm lastWrite{};
  localtime_r(&info.st_mtime, &lastWrite);
  std::u16string block = EmbeddedDataBlock(EmbeddedDataStamp(lastWrite), Utf8ToUtf16(file), u"");
  // The box keeps its lines with LF alone.
  for (std::size_t at; (at = block.find(u"\r\n")) != std::u16string::npos;)
    block.replace(at, 2, u"\n");
  EXPECT_EQ(text, u"A" + block + u"B");
  EXPECT_NE(text.find(u"\n EmbeddedData=\"\"\n End Function"), std::u16string::npos);
  // An inserted block counts as an edit and turns Save on, just as typing does.
  EXPECT_TRUE(saveOn);
  std::string remembered;
  ASSERT_TRUE(ReadSettingsText("Embed Macro Data", "Directory", &remembered));
  // The folder of the chosen file is remembered, not the file itself.
  EXPECT_EQ(remembered, folder);
}

TEST_F(MacroEditorTest, TheExternalEditorsTextIsReadBackIntoTheScript) {
  // The setting holds only the script's path with no %1 in it, and the script still receives the
  // file as its first argument.
  setIni("External Macro Editor", editorScript("MsgBox \"edited\""));
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setTexts(u"", u"x = 1");
  std::u16string text;
  Script script({{[] { return editor() != 0; },
                  [] {
                    PostLocalMessage(editor(), kMsgCommand,
                                     MakeWParam(kMacroEditExternal, kBnClicked), 0);
                  }},
                 {[] { return GetWindowText(box(editor())) != u"x = 1"; },
                  [&] {
                    // The wait ends once the text differs from the original "x = 1", which happens
                    // only after the external editor's result is read back.
                    text = GetWindowText(box(editor()));
                    Press(editor(), kIdOk);
                  }}});
  EXPECT_EQ(dialog.run(0), kMacroEditSaved);
  EXPECT_EQ(text, u"MsgBox \"edited\"");
  EXPECT_EQ(target.savedText, "MsgBox \"edited\"");
  // The script notes the mode before it writes, so this is the mode the file was handed over with:
  // read and write for the owner, nothing for others. The line end comes from stat.
  EXPECT_EQ(Contents(modeFile_), "600\n") << "the file is the user's alone";
}

TEST_F(MacroEditorTest, AnExternalEditorThatCannotStartShowsWhyAndLeavesTheScript) {
  // The path does not exist, so the start itself fails. The message has to name the program and
  // give the system's reason.
  setIni("External Macro Editor", "/nonexistent/editor --wait %1");
  RecordingTarget target;
  MacroEditor dialog(&target, kMacroEditExisting);
  dialog.setTexts(u"", u"x = 1");
  std::u16string shown, text;
  Script script({{[] { return editor() != 0; },
                  [] {
                    PostLocalMessage(editor(), kMsgCommand,
                                     MakeWParam(kMacroEditExternal, kBnClicked), 0);
                  }},
                 {[] { return TopWindow(u"Norvane") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Norvane");
                    shown = TextsOf(box);
                    Press(box, kIdOk);
                  }},
                 {[] { return TopWindow(u"Norvane") == 0 && IsWindowEnabled(editor()); },
                  [&] {
                    // The step waited for the editor window to be enabled again, not just for the
                    // message box to go, so the dialog can be used and closed.
                    text = GetWindowText(box(editor()));
                    Press(editor(), kIdCancel);
                  }}});
  dialog.run(0);
  EXPECT_NE(shown.find(u"/nonexistent/editor"), std::u16string::npos);
  EXPECT_NE(shown.find(u"No such file or directory"), std::u16string::npos) << Utf16ToUtf8(shown);
  EXPECT_EQ(text, u"x = 1");
}

// The editor on the general folder's macro files.
TEST_F(MacroEditorTest, EditingAMacroFileWritesItsNewTextAndKeepsItsDescription) {
  // The description is the file's first line. The script box should show only the two lines after
  // it, with LF between them.
  std::ofstream(general_ + "/Tidy.qvs", std::ios::binary)
      << "' Description: Tidies up\r\nx = 1\r\ny = 2";
  Script script({{[] { return editor() != 0; },
                  [] {
                    EXPECT_EQ(GetWindowText(box(editor())), u"x = 1\ny = 2");
                    type(editor(), u"x = 2\ny = 2");
                    Press(editor(), kIdOk);
                  }}});
  EXPECT_EQ(RunMacroEditor(0, kMacroLocationGeneral, u"Tidy", kMacroEditExisting), 1);
  // Only the first script line has changed. The description line is written again although the
  // test never touched it, and the line ends are CR LF once more.
  EXPECT_EQ(Contents(general_ + "/Tidy.qvs"), "' Description: Tidies up\r\nx = 2\r\ny = 2");
}

TEST_F(MacroEditorTest, AMacroThatCannotBeReadOpensWithTheErrorAndIsLeftAsItWas) {
  const std::string path = general_ + "/Busy.qvs";
  std::ofstream(path, std::ios::binary) << "x = 1";
  // Another editor holds the file open for writing.
  const int other = OpenSharedDescriptor(path.c_str(), kOsAccessReadWrite, kOsShareRead,
                                         OsCreation::kOpenExisting);
  // The descriptor shares reading but not writing. openExisting asks for write access before it
  // reads, so it fails and returns no text at all.
  ASSERT_GE(other, 0);
  std::u16string shown;
  // Starts as true so that a step that never runs cannot pass for a missing Save button.
  bool saveLeft = true;
  Script script({{[] { return TopWindow(u"Norvane") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Norvane");
                    shown = TextsOf(box);
                    Press(box, kIdOk);
                  }},
                 {[] { return TopWindow(u"Norvane") == 0 && TopWindow(u"View Macro") != 0; },
                  [&] {
                    // The macro was opened with kMacroEditExisting, but the read failure turns the
                    // dialog into a view, which is why its caption differs.
                    const WindowHandle d = TopWindow(u"View Macro");
                    saveLeft = GetDlgItem(d, kIdOk) != 0;
                    Press(d, kIdOk);  // no Save button answers
                    Press(d, kIdCancel);
                  }}});
  // Cancel decides the result: pressing the absent OK button neither closes the dialog nor counts
  // as a save.
  EXPECT_EQ(RunMacroEditor(0, kMacroLocationGeneral, u"Busy", kMacroEditExisting), 0);
  // Released only after the editor has returned, so the file stays busy for the whole run.
  CloseDescriptor(other);
  EXPECT_NE(shown.find(u"Norvane could not load the text of this macro."), std::u16string::npos);
  EXPECT_FALSE(saveLeft);
  EXPECT_EQ(Contents(path), "x = 1");
}

TEST_F(MacroEditorTest, ANewMacroFileIsWrittenWhereTheSaveDialogSays) {
  // Overwrites whatever was offered, so the location and empty name passed to RunMacroEditor below
  // do not decide where the file goes.
  SetSaveMacroChooser([](WindowHandle, int& location, std::u16string& path) {
    location = kMacroLocationGeneral;
    path = u"My Test";
    return true;
  });
  Script script({{[] { return TopWindow(u"New Macro") != 0; },
                  [] {
                    const WindowHandle d = TopWindow(u"New Macro");
                    SetDlgItemText(d, kMacroEditDescription, u"Says hello");
                    type(d, u"MsgBox \"hello\"");
                    Press(d, kIdOk);
                  }}});
  EXPECT_EQ(RunMacroEditor(0, -2, u"", kMacroEditNew), 1);
  // The chosen path gets the .qvs ending, and the description becomes a comment line ahead of the
  // script. The script is written without an added line end.
  EXPECT_EQ(Contents(general_ + "/My Test.qvs"), "' Description: Says hello\r\nMsgBox \"hello\"");
}

constexpr int kNewMacroButton = 1034;
// The tests below expect the recorder to write this key as "Command cmdDown".
constexpr std::uint32_t kRecordKeyDown = kRecordKey + 40;

// What the editor's Save Macro step was offered, and what it answers.
struct Chooser {
  // An int, not a bool, because there are three answers: saved, saved to play, and 0 for a
  // cancelled dialog.
  int answer = kMacroEditSaved;
  std::u16string name;
  int offeredLocation = -99;
  // An empty path is a real offer for a new macro, so "never asked" needs a text of its own.
  std::u16string offeredPath = u"(not asked)";
};

// The editor behind the entry its callers use: the recorder's Save
// Recorded Macro and the Macros dialog's New reach the real dialog, and
// what its Save Macro step chose comes back to them.
class MacroEditorRoadTest : public MacroEditorTest {
 protected:
  void SetUp() override {
    MacroEditorTest::SetUp();
    // The last macro is remembered outside the fixture, so one left by an earlier test has to go
    // first.
    ForgetLastMacro();
    // Without this the recorder and the Macros dialog would have no opener that leads to the real
    // editor.
    InstallMacroEditor();
    // Hands out the location and name whatever the answer is, so a test only has to set chooser_.
    // The lambda holds this, and the base TearDown removes it before the fixture goes.
    SetSaveMacroChooser([this](WindowHandle, int& location, std::u16string& path) {
      chooser_.offeredLocation = location;
      chooser_.offeredPath = path;
      location = kMacroLocationGeneral;
      path = chooser_.name;
      return chooser_.answer;
    });
  }
  void TearDown() override {
    // The opener goes first, then the base class clears the chooser and the switches.
    SetMacroEditorOpener(nullptr);
    MacroEditorTest::TearDown();
  }

  // Finds the sheet by class and title, then the page by its New button, since the sheet holds its
  // pages as children. Gives 0 until that page exists, so a step can wait on it.
  static WindowHandle managePage() {
    const WindowHandle sheet = FindWindow("#32770", "Macros");
    if (sheet == 0) return 0;
    for (WindowHandle page : GetChildWindows(sheet)) {
      if (GetDlgItem(page, kNewMacroButton) != 0) return page;
    }
    return 0;
  }

  Chooser chooser_;
};

TEST_F(MacroEditorRoadTest, SavingARecordingOpensTheEditorOnTheScriptAndStopsTheRecorder) {
  MacroRecorder recorder;
  recorder.startRecording();
  recorder.recordKey(kRecordKeyDown, false, false);
  chooser_.name = u"Recorded";
  std::u16string shown;
  Script script({{[] { return TopWindow(u"New Macro") != 0; },
                  [&] {
                    const WindowHandle editor = TopWindow(u"New Macro");
                    shown = GetWindowText(GetDlgItem(editor, kMacroEditScript));
                    Press(editor, kIdOk);
                  }}});
  // The recorder leaves its script as the pending text. RunMacroEditor takes it for the new macro,
  // notes the saved place, and the recorder takes that note when the editor returns.
  recorder.saveRecording(0);
  EXPECT_EQ(Utf16ToUtf8(shown), "Command cmdDown\n");
  // A new macro is offered the general folder, with no name yet.
  EXPECT_EQ(chooser_.offeredLocation, kMacroLocationGeneral);
  EXPECT_EQ(chooser_.offeredPath, u"");
  // The box showed this script with LF; the file has CR LF.
  EXPECT_EQ(Contents(general_ + "/Recorded.qvs"), "Command cmdDown\r\n");
  EXPECT_EQ(recorder.state(), 0) << "a saved recording ends the recording";
  // A text left pending would turn up in the next new macro the user opens.
  EXPECT_FALSE(TakePendingMacroText(nullptr, nullptr));
  SavedMacro left;
  EXPECT_FALSE(TakeSavedMacro(&left)) << "the recorder took the noted macro";
}

TEST_F(MacroEditorRoadTest, CancellingTheSaveOfARecordingGoesOnRecording) {
  MacroRecorder recorder;
  recorder.startRecording();
  recorder.recordKey(kRecordKeyDown, false, false);
  // The answer 0 refuses the save, so the editor stays open and the second step can cancel it
  // under the same caption.
  chooser_.answer = 0;
  Script script(
      {{[] { return TopWindow(u"New Macro") != 0; }, [] { Press(TopWindow(u"New Macro"), kIdOk); }},
       {[] { return TopWindow(u"New Macro") != 0; },
        [] { Press(TopWindow(u"New Macro"), kIdCancel); }}});
  recorder.saveRecording(0);
  // State 1 is still recording, against 0 after a successful save. The script below is kept too,
  // so nothing recorded so far is lost.
  EXPECT_EQ(recorder.state(), 1);
  SavedMacro left;
  // RunMacroEditor notes a macro only for a saved result, so a cancelled editor leaves nothing to
  // take.
  EXPECT_FALSE(TakeSavedMacro(&left));
  EXPECT_EQ(Utf16ToUtf8(recorder.script()), "Command cmdDown\r\n");
}

// New on the Manage tab, and Save & Play in the Save Macro step: the
// Macros dialog ends with the command of the macro just saved.
TEST_F(MacroEditorRoadTest, NewThenSaveAndPlayYieldsTheCommandOfTheSavedMacro) {
  // This answer travels back as the editor's own result, past the noting of the saved macro, to
  // the Macros dialog, which ends with a command instead of staying open.
  chooser_.answer = kMacroEditSavedToPlay;
  chooser_.name = u"My Test";
  // Posted: the editor runs in the dialog's loop, not inside this step.
  Script script({{[] { return managePage() != 0; },
                  [] {
                    const WindowHandle page = managePage();
                    PostLocalMessage(page, kMsgCommand, MakeWParam(kNewMacroButton, kBnClicked),
                                     GetDlgItem(page, kNewMacroButton));
                  }},
                 {[] { return TopWindow(u"New Macro") != 0; },
                  [] {
                    const WindowHandle editor = TopWindow(u"New Macro");
                    SetWindowText(GetDlgItem(editor, kMacroEditScript), u"MsgBox 1");
                    Press(editor, kIdOk);
                  }},
                 // A dialog still open after the editor did not play: cancelled.
                 {[] { return TopWindow(u"New Macro") == 0 && TopWindow(u"Macros") != 0; },
                  [] { PostLocalMessage(TopWindow(u"Macros"), kMsgCommand, kIdCancel, 0); }}});
  Command* command = nullptr;
  // Covers the whole way: the dialog opens, New starts the editor, the save is made, and the
  // command comes back through the last argument. It starts as null, so a dialog that was
  // cancelled is caught by the next check.
  ASSERT_EQ(RunMacrosDialog(0, kMacrosDialogManage, nullptr, &command), S_OK);
  ASSERT_NE(command, nullptr);
  auto* macro = dynamic_cast<RealMacroCommand*>(command);
  ASSERT_NE(macro, nullptr);
  // The command names the macro by the path the chooser gave, without the .qvs ending.
  EXPECT_EQ(macro->name(), "My Test");
  EXPECT_EQ(macro->location(), kMacroLocationGeneral);
  // No description was entered, so the file holds the script alone, with no description line
  // before it.
  EXPECT_EQ(Contents(general_ + "/My Test.qvs"), "MsgBox 1");
  // The command is handed to the caller with a reference, which the test has to give back.
  command->Release();
}

}  // namespace
}  // namespace norvane::scripting
