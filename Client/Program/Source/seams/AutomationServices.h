#pragma once
// The automation object model as the frame and search code use it: the
// Application object and its registrations, the class objects the client
// serves, the queries on the active record window, the running-command
// helpers, the frame's message helpers, and the objects that stand for
// windows, databases and record sets. The defaults register nothing, find
// no window and open nothing (E_NOTIMPL).

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Guid.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// The selection objects (search/).
namespace selection {
class LFCB;
}  // namespace selection
using selection::LFCB;

class Command;
class SDatabase;
class SRecords;

// The coclass Application, its interface, the Database interface and the
// class of record windows.
inline constexpr CLSID CLSID_NorvaneApplication = {
    0xF06B7AE0, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
inline constexpr IID IID_NorvaneApplicationInterface = {
    0xF06B7AE1, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
inline constexpr IID IID_NorvaneDatabase = {
    0xF06B7AE8, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
inline constexpr CLSID CLSID_NorvaneActiveApplication = {
    0xF06B7AF9, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
inline constexpr CLSID CLSID_NorvaneRecordWindow = {
    0xF06B7A84, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

// InternalOpenFile options.
inline constexpr std::uint32_t kOpenAsynchronous = 0x10;
inline constexpr std::uint32_t kOpenRemember = 0x20;
// Creates the format file and database when they are missing.
inline constexpr std::uint32_t kOpenCreate = 0x40;

// The Window automation object of a record window.
class SWindow : public NeighbourService {
 public:
  virtual Format* format() {
    called("SWindow::format");
    return nullptr;
  }
  virtual void setDatabase(SDatabase* database) {
    (void)database;
    called("SWindow::setDatabase");
  }
  [[nodiscard]] virtual HRESULT putStepBrowseMode(bool on) {
    (void)on;
    called("SWindow::putStepBrowseMode");
    return E_NOTIMPL;
  }
  virtual std::u16string sequence() {
    called("SWindow::sequence");
    return {};
  }
  // The object's dispatch face (not referenced for the caller).
  virtual IDispatch* dispatch() {
    called("SWindow::dispatch");
    return nullptr;
  }
};

// The base of automation objects with external connections.
class SObjectBase : public NeighbourService {
 public:
  std::int32_t connections = 0;
  bool registeredRunning = false;
  DWORD runningCookie = 0;
  LFCB* openDataFile = nullptr;
};

// The Database automation object of one open database seen through one
// format file; a record window's Window object holds a connection on it.
class SDatabase : public SObjectBase {
 public:
  // External connections (each holds a reference on the object); the
  // count after the change.
  virtual std::int32_t addConnection() {
    called("SDatabase::addConnection");
    return 0;
  }
  virtual std::int32_t releaseConnection() {
    called("SDatabase::releaseConnection");
    return 0;
  }
  // Drops the reference that findOrCreateDatabase gave.
  virtual void releaseObject() { called("SDatabase::release"); }
  // The window's format file changed: the object follows it.
  virtual void setFormatFile(FormatFile* file) {
    (void)file;
    called("SDatabase::setFormatFile");
  }
};

// The record windows that show one database: items from 1.
class DatabaseWindows : public CountedNeighbour {
 public:
  virtual int count() {
    called("DatabaseWindows::count");
    return 0;
  }
  virtual std::u16string name(int item) {
    (void)item;
    called("DatabaseWindows::name");
    return {};
  }
  [[nodiscard]] virtual HRESULT activate(int item) {
    (void)item;
    called("DatabaseWindows::activate");
    return E_NOTIMPL;
  }
};

// The change notifications of the Application object; the base does nothing.
class StatusListener {
 public:
  virtual ~StatusListener() = default;
  virtual void selectionChanged(WindowHandle window) { (void)window; }
  virtual void refresh() {}
  virtual void databaseState(WindowHandle window) { (void)window; }
  virtual void tagsChanged(WindowHandle window) { (void)window; }
  virtual void recordCount(WindowHandle window) { (void)window; }
  virtual void commandState() {}
  virtual void currentField(WindowHandle window) { (void)window; }
};

class AutomationServices : public NeighbourService {
 public:
  // The Application object and its registrations.
  [[nodiscard]] virtual HRESULT registerActiveObject() {
    called("SApplication::registerActiveObject");
    return E_NOTIMPL;
  }
  virtual void revokeActiveObject() { called("SApplication::revokeActiveObject"); }
  virtual void registerFrame(WindowHandle frame) {
    (void)frame;
    called("SApplication::registerFrame");
  }
  // 1 when another client already holds the registration.
  virtual int registerWorkspace() {
    called("SApplication::registerWorkspace");
    return 0;
  }
  virtual void unregisterWorkspace() { called("SApplication::unregisterWorkspace"); }
  virtual void renewWorkspaceRegistration() { called("SApplication::renewWorkspaceRegistration"); }
  virtual void releaseHeld() { called("SApplication::releaseHeld"); }
  virtual void notifyUserClosed() { called("SApplication::notifyUserClosed"); }
  virtual void registerDropTarget(WindowHandle frame) {
    (void)frame;
    called("SApplication::registerDropTarget");
  }
  virtual void revokeDropTarget(WindowHandle frame) {
    (void)frame;
    called("SApplication::revokeDropTarget");
  }
  virtual void setApplicationTypeInfo(ITypeInfo* info) {
    (void)info;
    called("SApplication::setTypeInfo");
  }
  virtual std::u16string version() {
    called("SApplication::version");
    return {};
  }
  virtual std::uint32_t buildNumber() {
    called("SApplication::buildNumber");
    return 0;
  }
  virtual StatusListener* statusListener() {
    called("statusListener");
    return &noListener_;
  }
  virtual void setStatusListener(StatusListener* listener) {
    (void)listener;
    called("setStatusListener");
  }
  // The class objects the client serves as a local server (referenced for
  // the caller); null when there is none yet.
  virtual IUnknown* applicationClassFactory() {
    called("applicationClassFactory");
    return nullptr;
  }
  virtual IUnknown* windowClassFactory() {
    called("windowClassFactory");
    return nullptr;
  }
  virtual void perhapsShutDown() { called("PerhapsShutDown"); }
  // True once the application has been marked as shutting down.
  virtual bool shuttingDown() {
    called("SApplication::shuttingDown");
    return false;
  }
  virtual void postFrameMenuUpdate() { called("PostFrameMenuUpdate"); }
  virtual void clearFrameMenuUpdate() { called("ClearFrameMenuUpdate"); }
  virtual bool peekMessageFiltered(Msg* message, WindowHandle window, std::uint32_t first,
                                   std::uint32_t last, bool remove);
  // The running command and the active record window.
  virtual Command* runningCommand() {
    called("RunningCommand");
    return nullptr;
  }
  virtual int cancelRunningCommand() {
    called("CancelRunningCommand");
    return 0;
  }
  virtual Format* activeWindowFormat() {
    called("ActiveWindowFormat");
    return nullptr;
  }
  virtual std::int32_t activeRecordCount() {
    called("ActiveRecordCount");
    return 0;
  }
  virtual void activeTagCounts(std::int32_t* black, std::int32_t* red) {
    called("ActiveTagCounts");
    if (black != nullptr) *black = 0;
    if (red != nullptr) *red = 0;
  }
  virtual int activeWindowLinkSecurity() {
    called("ActiveWindowLinkSecurity");
    return -1;
  }
  virtual int activeMaintenanceState() {
    called("ActiveMaintenanceState");
    return 0;
  }
  virtual int activeDatabaseStatus(bool* flag) {
    called("ActiveDatabaseStatus");
    if (flag != nullptr) *flag = false;
    return 0;
  }
  virtual std::u16string activeDatabaseHint() {
    called("ActiveDatabaseHint");
    return {};
  }
  virtual std::u16string activeHelpLocation() {
    called("ActiveHelpLocation");
    return {};
  }
  // Opening and finding databases.
  [[nodiscard]] virtual HRESULT internalOpenFile(WindowHandle window, std::uint32_t options,
                                                 const char* fileName, const char* profileName,
                                                 const char* profilePassword,
                                                 const char* encryptionKey,
                                                 const char* databasePassword,
                                                 const void* creationDigest) {
    (void)window, (void)options, (void)fileName, (void)profileName, (void)profilePassword,
        (void)encryptionKey, (void)databasePassword, (void)creationDigest;
    called("InternalOpenFile");
    return E_NOTIMPL;
  }
  // Referenced for the caller; null when no window shows the database.
  virtual DatabaseWindows* findWindowsShowingDatabase(const char* name) {
    (void)name;
    called("FindWindowsShowingDatabase");
    return nullptr;
  }
  virtual void notifyRecordAdded(std::int32_t record, LFCB* database) {
    (void)record, (void)database;
    called("NotifyRecordAdded");
  }
  virtual SDatabase* findOrCreateDatabase(FormatFile* file, LFCB* database) {
    (void)file, (void)database;
    called("SDatabase::findOrCreate");
    return nullptr;
  }
  virtual SWindow* windowFromHandle(WindowHandle window) {
    (void)window;
    called("SWindowFromHwnd");
    return nullptr;
  }
  virtual WindowHandle activeWindow() {
    called("SApplication::ActiveWindow");
    return 0;
  }
  virtual LFCB* recordsDatabase(SRecords* records) {
    (void)records;
    called("SRecords::database");
    return nullptr;
  }
  virtual FormatFile* recordsFormatFile(SRecords* records) {
    (void)records;
    called("SRecords::formatFile");
    return nullptr;
  }

 private:
  StatusListener noListener_;
};

inline AutomationServices& Automation() { return Neighbour<AutomationServices>(); }
[[nodiscard]] inline HRESULT InternalOpenFile(WindowHandle window, std::uint32_t options,
                                              const char* fileName) {
  return Automation().internalOpenFile(window, options, fileName, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
}

}  // namespace norvane
