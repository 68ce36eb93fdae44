/*
 * Puts the record window code behind the RecordWindowServices interface and wires that code into
 * the program. Most methods only look up the PerWindow data of a handle and pass the call to a
 * free function of this folder. The ones with work of their own copy spelling options between the
 * stored settings, a format file and the dialog's SpellingOptions, find a window by name for
 * macros, and choose which window hears of an imported record. The class has no fields, so state
 * lives in PerWindow, the stored settings and the modules called. InstallRecordWindows has to run
 * before the frame can reach these services.
 */
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"

#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/RtfToText.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Client/Program/Source/windows/BatchEdit.h"
#include "Client/Program/Source/windows/ButtonsWindow.h"
#include "Client/Program/Source/windows/ChangeFormatDialog.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/ControlFieldFunctions.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditSpelling.h"
#include "Client/Program/Source/windows/FieldChooser.h"
#include "Client/Program/Source/windows/FieldPick.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/HistoryWindow.h"
#include "Client/Program/Source/windows/ObjectFieldFunctions.h"
#include "Client/Program/Source/windows/OptionSettingsDialog.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/PictureButtonPresses.h"
#include "Client/Program/Source/windows/PictureFieldFunctions.h"
#include "Client/Program/Source/windows/PrintDialogs.h"
#include "Client/Program/Source/windows/RecordChangeNotices.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Client/Program/Source/windows/RecordCommands.h"
#include "Client/Program/Source/windows/RecordDdeServer.h"
#include "Client/Program/Source/windows/RecordWindowParts.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Client/Program/Source/windows/RelationalUpdate.h"
#include "Client/Program/Source/windows/SWindows.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Client/Program/Source/windows/UpgradeImageFormat.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/ui/Mdi.h"

namespace norvane::windows {

// The result can be null, so callers check it before use.
norvane::PerWindow* RecordWindowServicesImpl::createPerWindow() { return PerWindow::create(); }

norvane::PerWindow* RecordWindowServicesImpl::getPerWindow(WindowHandle window) {
  return PerWindow::fromWindow(window);
}

// True only for an active record window that is in edit mode with its batch recording bit set.
// With no active record window the lookup gives null and the answer is false, and outside edit
// mode the batch flags are not consulted.
bool RecordWindowServicesImpl::activeWindowRunsEditLog() {
  const PerWindow* data =
      PerWindow::fromWindow(GetActiveMDIChild(FindMdiClient(GetFrameMainWindow())));
  return data != nullptr && data->inEditMode() && (data->edit.batchFlags & kBatchRecording) != 0;
}

// Gives -1 for a handle with no record window data, so callers must test for it before using the
// number as a field.
std::int32_t RecordWindowServicesImpl::contextField(WindowHandle window) {
  PerWindow* data = PerWindow::fromWindow(window);
  return data != nullptr ? PerWindow::currentFieldNumber(data) : -1;
}

norvane::PerWindow* RecordWindowServicesImpl::findBySerial(std::uint32_t serial) {
  return PerWindow::findBySerial(serial);
}

void RecordWindowServicesImpl::registerRecordWindowClasses() { RegisterRecordWindowClasses(); }

// The result is true whatever NoteRecordAddedToSet does, so it says nothing about whether a window
// took the record.
bool RecordWindowServicesImpl::addRecordToSet(LFCB* database, Scan* set, std::int32_t record) {
  NoteRecordAddedToSet(database, set, record);
  return true;
}

// Fills the caller's options from the stored program settings. The options are reset first, so
// nothing from an earlier use survives, least of all a folder: setFolder runs only when the
// settings name one.
void RecordWindowServicesImpl::programSpellingOptions(SpellingOptions* options) {
  const SpellingSettings& settings = LoadSpellingSettings();
  *options = SpellingOptions();
  for (int i = 0; i < 4; ++i) options->options[i] = static_cast<std::uint32_t>(settings.options[i]);
  options->language = settings.language;
  options->overrideFlag = static_cast<std::uint32_t>(settings.overrideDatabaseSettings);
  if (!settings.userDictionaryFolder.empty())
    options->setFolder(settings.userDictionaryFolder.c_str());
}

// Writes the options back as the program's settings, the reverse of programSpellingOptions.
void RecordWindowServicesImpl::storeProgramSpellingOptions(const SpellingOptions& options,
                                                           bool withDictionary) {
  // Starts from a copy of the stored settings, so a setting not assigned below is saved again
  // unchanged.
  SpellingSettings settings = LoadSpellingSettings();
  for (int i = 0; i < 4; ++i) settings.options[i] = static_cast<std::int32_t>(options.options[i]);
  settings.language = options.language;
  // Only the lowest bit is kept: an overrideFlag of 3 is stored as 1, and one of 2 as 0.
  settings.overrideDatabaseSettings = static_cast<std::int32_t>(options.overrideFlag & 1);
  // The folder text counts only while hasFolder is set; text left in options.folder without it is
  // not stored.
  settings.userDictionaryFolder.assign(options.hasFolder ? options.folder.c_str() : "");
  SaveSpellingSettings(settings, withDictionary ? 1 : 0);
}

// Reads the spelling options kept in the format file of the window's database. On false the
// caller's options are untouched, so values filled in beforehand stay in force. On true only the
// language and the four options are written; the override flag and the folder keep what they had.
bool RecordWindowServicesImpl::databaseSpellingOptions(WindowHandle window,
                                                       SpellingOptions* options) {
  const formats::FormatFile* file = FormatFileOf(PerWindow::fromWindow(window));
  // Value 0 is the language and also tells whether the file holds spelling options at all: zero
  // means none. The four options follow it at 1 to 4, so options[2] comes from value 3.
  if (file == nullptr || file->spellingValue(0) == 0) return false;
  options->language = file->spellingValue(0);
  for (int i = 0; i < 4; ++i)
    options->options[i] = file->spellingValue(static_cast<std::size_t>(i) + 1);
  return true;
}

// A handle without record window data is ignored.
void RecordWindowServicesImpl::spellingOptionsChanged(WindowHandle window) {
  if (PerWindow* data = PerWindow::fromWindow(window)) UpdateWindowSpelling(data);
}

// Walks from the macro's window collection to a named window, then to its handle and its record
// data. Each step runs only while hr is exactly S_OK, and both objects are released on every path.
// The caller gets data only together with S_OK; result may be null when the reason for a failure
// is not wanted.
norvane::PerWindow* RecordWindowServicesImpl::findWindowByName(std::int32_t macroContext,
                                                               const char16_t* name,
                                                               HRESULT* result) {
  SWindows* windows = SWindows::create(macroContext);
  HRESULT hr = windows != nullptr ? S_OK : E_OUTOFMEMORY;
  automation::Window* named = nullptr;
  if (hr == S_OK) hr = WindowByName(windows, name, &named);
  // The collection can go before the found window is used, because named carries a reference of
  // its own that is released further down.
  if (windows != nullptr) windows->Release();
  std::int32_t handle = 0;
  if (hr == S_OK) hr = named->gethWnd(&handle);
  if (named != nullptr) named->Release();
  // The automation handle is a signed 32-bit number. Going through uint32 keeps a handle with its
  // top bit set from being sign-extended: -2 becomes 0xFFFFFFFE.
  PerWindow* data =
      hr == S_OK
          ? PerWindow::fromWindow(static_cast<WindowHandle>(static_cast<std::uint32_t>(handle)))
          : nullptr;
  // The name was found but belongs to a window without record data, which is reported like a name
  // that matches nothing.
  if (hr == S_OK && data == nullptr) hr = kHresultNoWindowNamed;
  if (result != nullptr) *result = hr;
  return data;
}

void RecordWindowServicesImpl::notifyImportedRecord(norvane::PerWindow* target, LFCB* database,
                                                    std::int32_t record) {
  // Record numbers start at 1, so zero or a negative number means there is no record to announce.
  if (record <= 0) return;
  // The target is looked up again: a window closed while the import ran
  // is told nothing.
  PerWindow* window = target != nullptr ? PerWindow::fromWindow(target->getWindow()) : nullptr;
  if (window != nullptr) {
    NoteRecordChange(window, record, nullptr, kRecordAddedHere);
    return;
  }
  // Reached without a target, or with one that no longer has a record window. The record is then
  // announced through a window found by its database, and with no database nobody is told.
  window = database != nullptr ? PerWindow::findByDatabase(database) : nullptr;
  if (window != nullptr) NoteRecordChange(window, record, nullptr, kRecordAddedElsewhere);
}

// While a field pick is active the answer is true for each mouse message, whatever PickModeMouse
// makes of it. Otherwise it is false and the message is left to the caller.
bool RecordWindowServicesImpl::pickModeMouse(std::uint32_t message, int x, int y) {
  if (!FieldPickActive()) return false;
  PickModeMouse(message, Point{x, y});
  return true;
}

bool RecordWindowServicesImpl::runIdleUpdates() {
  UpdateRecordWindows(Startup().frameWindow, TheFrame().mdiClient);
  return true;
}

std::uint32_t RecordWindowServicesImpl::getCommandState(std::uint32_t id, WindowHandle window) {
  return GetCommandState(id, window);
}

void RecordWindowServicesImpl::updateMenuStates(WindowHandle window, MenuObject* menu,
                                                std::uint32_t chosen, bool recursive) {
  UpdateMenuStates(window, menu, chosen, recursive);
}

bool RecordWindowServicesImpl::isCommandExcludedFromLists(std::uint32_t id) {
  return IsCommandExcludedFromLists(id);
}

void InstallRecordWindows() {
  // Both objects are handed on by address and used long after this function returns, so they are
  // static and last as long as the program.
  static RecordWindowServicesImpl services;
  static RecordWindowParts parts;
  InstallNeighbour<RecordWindowServices>(&services);
  InstallBrowseModeParts(&parts);
  InstallRecordWindowDde();
  // Called on the object itself, though the frame can now reach the same method through the
  // interface.
  services.registerRecordWindowClasses();
  RegisterFieldChooserClass();
  // From here on each call hands one feature's handlers, window classes or callbacks to the module
  // that will call them. A feature whose call is dropped still builds, but is not connected at run
  // time.
  RegisterCommandRanges();
  RegisterRecordCommandHandlers();
  RegisterChangeFormatCommandHandler();
  RegisterPrintCommandHandler();
  InstallFieldLinkText();
  InstallTextFunctions();
  InstallImageFunctions();
  InstallObjectFunctions();
  InstallControlFunctions();
  InstallButtonsWindows();
  InstallFieldControlDialogs();
  InstallPictureButtons();
  RegisterEditCommandHandlers();
  RegisterBatchCommandHandlers();
  RegisterUpgradeImageFormatHandler();
  formats::InstallRtfToText();
  RegisterRecordClipboardFormats();
  InstallHistoryWindow();
  InstallRelationalUpdate();
  // Automation gets a function pointer, so it can have a database's windows made without calling
  // this folder by name.
  automation::SetDatabaseWindowsMaker(&MakeDatabaseWindows);
}

}  // namespace norvane::windows
