#pragma once
// The record windows behind the frame's RecordWindowServices seam: the
// per-window data they make and find, and their idle pass. The frame
// cannot depend on this library, so the program's wiring point
// (InstallClient, Client/Program/Source/program) installs it with
// InstallRecordWindows.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/seams/RecordWindowServices.h"

namespace norvane::windows {

class RecordWindowServicesImpl : public RecordWindowServices {
 public:
  norvane::PerWindow* createPerWindow() override;
  norvane::PerWindow* getPerWindow(WindowHandle window) override;
  norvane::PerWindow* findBySerial(std::uint32_t serial) override;
  std::int32_t contextField(WindowHandle window) override;
  void registerRecordWindowClasses() override;
  bool pickModeMouse(std::uint32_t message, int x, int y) override;
  // The record windows' idle pass (UpdateRecordWindows) over the frame's
  // MDI client; true, so the frame runs no pass of its own.
  bool runIdleUpdates() override;
  // The command states (CommandState.h).
  std::uint32_t getCommandState(std::uint32_t id, WindowHandle window) override;
  void updateMenuStates(WindowHandle window, MenuObject* menu, std::uint32_t chosen,
                        bool recursive) override;
  bool isCommandExcludedFromLists(std::uint32_t id) override;
  bool activeWindowRunsEditLog() override;
  // The record joins the target window's levels as its own new record,
  // or without a target the base levels of the database's windows.
  void notifyImportedRecord(norvane::PerWindow* target, LFCB* database,
                            std::int32_t record) override;
  bool addRecordToSet(LFCB* database, Scan* set, std::int32_t record) override;
  void programSpellingOptions(SpellingOptions* options) override;
  void storeProgramSpellingOptions(const SpellingOptions& options, bool withDictionary) override;
  bool databaseSpellingOptions(WindowHandle window, SpellingOptions* options) override;
  void spellingOptionsChanged(WindowHandle window) override;
  // Through the Windows collection (SWindows), as Item(name) finds it.
  norvane::PerWindow* findWindowByName(std::int32_t macroContext, const char16_t* name,
                                       HRESULT* result) override;
};

// Installs the record windows: these services behind RecordWindowServices
// and the parts browse mode calls (InstallBrowseModeParts); registers the
// record windows' classes and their blocks of window-list commands. Once per process, before the
// first record window.
void InstallRecordWindows();

}  // namespace norvane::windows
