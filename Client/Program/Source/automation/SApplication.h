#pragma once
// The Application object: one static object on the frame thread. Besides
// its members (the object model's), it keeps what decides the client's
// life as an automation server: the counts of what holds it (live
// database-side objects, strong external connections, the Application
// class object's locks and connections, the database-document class
// object's locks), the rule that shuts the client down or hides it when
// the last holder goes, and its entries in the running object table (the
// active object, the frame's item moniker, the workspace's entry and atom).
//
// REQUIRES: the frame thread, except where a member says otherwise.

#include <atomic>
#include <cstdint>
#include <string>

#include "Client/Program/Source/automation/ApplicationDropTarget.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/ExternalConnection.h"
#include "Platform/com/Persist.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/GlobalAtoms.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::automation {

// What the Application object asks of the frame; the defaults find no
// window and open nothing.
class ApplicationFrame {
 public:
  virtual ~ApplicationFrame() = default;
  // 0 when there is none.
  virtual WindowHandle frameWindow() = 0;
  // True while the user has control of the client.
  virtual bool frameVisible() = 0;
  virtual void hideFrame() = 0;
  // Ends the frame's message loop with code 0 (there is no frame window).
  virtual void postQuit() = 0;
  // The workspace file's path; empty for an unnamed workspace.
  virtual std::string workspaceName() = 0;
  // Null when none could be had: no entry is made then.
  virtual IRunningObjectTable* runningObjects() = 0;
  // The active MDI child, 0 for none.
  virtual WindowHandle activeChild() { return 0; }
  // The Window object of a record window of this client (not referenced
  // for the caller), else null.
  virtual IDispatch* windowObject(WindowHandle window) {
    (void)window;
    return nullptr;
  }
  // The workspace the next restore reads.
  virtual void setWorkspaceName(const std::string& name) { (void)name; }
  // Restores the workspace: 0, or kWorkspaceWantsPassword.
  virtual int restoreWorkspace() { return 0; }
  // Refreshes the status line and the whole toolbar after a macro's pause
  // or resumption.
  virtual void refreshMacroState() {}
};

// The program's failures that the members give.
inline constexpr HRESULT kHresultNoDatabaseWindow = hresultFrom(0x80041217u);
inline constexpr HRESULT kHresultNoFaceFactory = hresultFrom(0x80041243u);
inline constexpr HRESULT kHresultWorkspacePassword = hresultFrom(0x80070056u);
// The workspace reader's refusal for want of its password.
inline constexpr int kWorkspaceWantsPassword = 35;

// Makes a new collection object (one reference for the caller) for the
// Windows and Databases members; null when it cannot be made.
using CollectionMaker = IDispatch* (*)(std::int32_t macroContext);
// Makes the history window's object (one reference), or null.
using HistoryWindowMaker = automation::HistoryWindow* (*)();

// The user-interface contexts of Context.
inline constexpr std::int16_t kContextNone = 0;
inline constexpr std::int16_t kContextDialogBox = 4;

class SApplication final : public automation::_Application,
                           public IPersistFile,
                           public IExternalConnection,
                           public ISupportErrorInfo {
 public:
  static SApplication& instance();
  // The _Application face with a reference, for the members of every
  // object that hand the application out; E_POINTER for a null out.
  static HRESULT applicationFace(_Application** out);

  // The frame the rule and the entries work with; null forgets it.
  void setFrame(ApplicationFrame* frame) { frame_ = frame; }
  // Where the Windows and Databases collections come from (the record
  // windows' library, above this one); null makes none.
  void setCollectionMakers(CollectionMaker windows, CollectionMaker databases) {
    windowsMaker_ = windows;
    databasesMaker_ = databases;
  }
  void setHistoryWindowMaker(HistoryWindowMaker maker) { historyWindowMaker_ = maker; }
  // The frame thread's own Windows collection for the macro context (one
  // reference), for members of this thread that find a window by name;
  // null when no maker is installed.
  IDispatch* frameWindows(std::int32_t macroContext) const {
    return windowsMaker_ != nullptr ? windowsMaker_(macroContext) : nullptr;
  }

  // The application's face: its counts only count, it is never freed.
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  IUnknown* identity() { return static_cast<automation::_Application*>(this); }
  automation::_Application* face() { return this; }

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  // Through the type information, after clearing the thread's error
  // information; E_FAIL without type information.
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;

  // ---- _Application (SApplicationMembers.cpp). Members served only by
  // the script face give E_UNEXPECTED; those whose work is not built yet
  // E_NOTIMPL.
  HRESULT get_Application(automation::_Application** value) override;
  HRESULT Activate() override;
  HRESULT get_Visible(VARIANT_BOOL* value) override;
  HRESULT put_Visible(VARIANT_BOOL value) override;
  HRESULT get_WindowState(std::int16_t* value) override;
  HRESULT put_WindowState(std::int16_t value) override;
  HRESULT get_Left(std::int32_t* value) override;
  HRESULT put_Left(std::int32_t value) override;
  HRESULT get_Top(std::int32_t* value) override;
  HRESULT put_Top(std::int32_t value) override;
  HRESULT get_Width(std::int32_t* value) override;
  HRESULT put_Width(std::int32_t value) override;
  HRESULT get_Height(std::int32_t* value) override;
  HRESULT put_Height(std::int32_t value) override;
  HRESULT get_Context(std::int16_t* value) override;
  HRESULT get_ActiveWindow(automation::Window** value) override;
  HRESULT get_Windows(automation::Windows** value) override;
  HRESULT get_WindowsX(std::int32_t macroContext, automation::Windows** value) override;
  HRESULT get_Databases(automation::Databases** value) override;
  HRESULT get_ClipboardText(BSTR* value) override;
  HRESULT put_ClipboardText(BSTR value) override;
  HRESULT get_Name(BSTR* value) override;
  HRESULT get_Caption(BSTR* value) override;
  HRESULT put_Caption(BSTR value) override;
  HRESULT get_Version(BSTR* value) override;
  HRESULT get_Build(BSTR* value) override;
  HRESULT get_BuildNumber(std::int32_t* value) override;
  HRESULT putS(automation::_Application* inner) override;
  HRESULT get_HistoryWindow(automation::HistoryWindow** value) override;
  HRESULT put_Picture(IDispatch* picture) override;
  HRESULT get_MachineName(BSTR* value) override;
  HRESULT pause(BSTR text, std::int32_t macroContext) override;
  HRESULT performPlay(BSTR text, std::int16_t location, std::int32_t macroContext,
                      std::int32_t evid, automation::INorvaneWaitForSTA** waiter) override;
  HRESULT DateFromNorvane(BSTR text, std::int16_t century, DATE* date) override;
  HRESULT DateToNorvane(DATE date, BSTR picture, BSTR* text) override;
  HRESULT SaveRegistryOptions(BSTR fileName) override;
  HRESULT Play(BSTR macro, std::int16_t location) override;
  HRESULT PlayText(BSTR macroText) override;
  HRESULT get_hWnd(std::int32_t* value) override;
  HRESULT detach(BSTR text, std::int32_t macroContext) override;
  HRESULT RunOrLaunch(BSTR command, BSTR parameters, std::int32_t options,
                      VARIANT_BOOL wait) override;
  HRESULT get_Workspace(BSTR* value) override;
  HRESULT get_Scrap(std::int32_t index, VARIANT* value) override;
  HRESULT put_Scrap(std::int32_t index, VARIANT value) override;
  HRESULT putref_Scrap(std::int32_t index, IDispatch* value) override;
  HRESULT get_Secret(BSTR name, BSTR* value) override;
  HRESULT put_Secret(BSTR name, BSTR value) override;
  HRESULT ReadFileIntoBase64(BSTR fileName, std::int32_t options, BSTR* text) override;
  HRESULT WriteFileFromBase64(BSTR fileName, BSTR text) override;
  HRESULT EmailSender(BSTR fromAddress, BSTR smtpServer, BSTR userName, BSTR password,
                      automation::EmailSender** sender) override;
  HRESULT EmailNameAndAddress(BSTR name, BSTR address, BSTR* text) override;
  HRESULT EmailRetriever(BSTR pop3Server, BSTR userName, BSTR password,
                         automation::EmailRetriever** retriever) override;
  HRESULT RetrievedEmail(BSTR rawText, automation::RetrievedEmail** email) override;
  HRESULT AmazonS3(BSTR keyId, BSTR secretKey, BSTR host, automation::AmazonS3** s3) override;
  HRESULT get_MacroMethods(automation::_Application** value) override;
  HRESULT ExecuteDDECommand(BSTR application, BSTR topic, BSTR command,
                            std::int32_t* result) override;
  HRESULT GetOpenFilename(BSTR fileTypes, BSTR folder, BSTR title, std::int32_t options,
                          BSTR* names) override;
  HRESULT GetOpenFilenames(BSTR fileTypes, BSTR folder, BSTR title, std::int32_t options,
                           BSTR* names) override;
  HRESULT GetSaveFilename(BSTR fileTypes, BSTR folder, BSTR title, std::int32_t options,
                          BSTR* name) override;

  // The client's pause command turning a macro's pause off: the macro
  // runs on; E_INVALIDARG for a number that names no macro.
  HRESULT pauseOff(std::int32_t macroContext);

  // ---- IPersistFile: a workspace file opened through its moniker.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(const OLECHAR* fileName, DWORD mode) override;
  HRESULT Save(const OLECHAR*, bool) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT GetCurFile(OLECHAR** fileName) override;

  // The frame window's drop target.
  ApplicationDropTarget& dropTarget() { return dropTarget_; }

  // Strong connections made on the application, traced.
  DWORD AddConnection(DWORD kind, DWORD reserved) override;
  DWORD ReleaseConnection(DWORD kind, DWORD reserved, bool lastReleaseCloses) override;
  // The same count for the connections of a Window object, untraced.
  DWORD addWindowConnection(DWORD kind);
  DWORD releaseWindowConnection(DWORD kind, bool lastReleaseCloses);
  // A script-thread Window face alive counts as a connection. Any thread:
  // the count is interlocked, and the going of the last one asks the
  // frame (kFrameScriptShutDown) to run the rule.
  void addScriptWindowFace();
  void releaseScriptWindowFace();

  // Live database-side objects: the going of the last runs the rule.
  void addLiveObject() { ++liveObjects_; }
  void releaseLiveObject();
  // The class objects' counts; a fall runs the rule.
  void changeApplicationClassCount(int delta) { changeApplicationClassCount(delta, delta < 0); }
  void changeApplicationClassCount(int delta, bool runRule);
  std::int32_t applicationClassCount() const { return applicationClassCount_; }
  void changeDocumentLockCount(int delta);

  std::int32_t liveObjects() const { return liveObjects_; }
  // The frame's running object table; null when there is none.
  IRunningObjectTable* runningObjects() { return table(); }
  std::int32_t externalConnections() const { return externalConnections_; }
  bool shuttingDown() const { return shuttingDown_; }

  // Shuts the client down (kFrameShutDown to the frame, which closes every
  // window and then itself) when nothing holds it and the frame is hidden,
  // hides the frame when something still holds it, and leaves a visible
  // frame to its user.
  void perhapsShutDown();

  // The active-object registration under the Application class (weak).
  HRESULT registerActiveObject();
  void revokeActiveObject();
  // The frame's entry "!{_Application}!<frame in %X>"; 0 revokes it.
  void registerFrame(WindowHandle frame);
  // The workspace's entry and atom: 1 when another client already runs
  // this workspace (or, unnamed, another unnamed one is active), else 0.
  int registerWorkspace();
  void unregisterWorkspace();
  void renewWorkspaceRegistration();

  // The application's type information (the _Application interface).
  void setTypeInfo(ITypeInfo* info);
  // The class object of shared pictures (the component library's),
  // fetched once and kept; one reference for the caller.
  HRESULT sharedPictureFactory(IClassFactory** out);
  // Releases what the application holds for the process (its type
  // information, the shared pictures' class object), at shut-down.
  void releaseHeld();

  // For tests: back to the start, without revoking anything.
  void resetForTest();

 private:
  SApplication() = default;

  // The frame window, 0 when there is none.
  WindowHandle frameHandle() { return frame_ != nullptr ? frame_->frameWindow() : 0; }
  // A part of the frame window's rectangle (left, top, width, height: 0
  // to 3); E_FAIL without a frame window.
  HRESULT getFramePart(int part, std::int32_t* value);
  // Moves the frame (left, top) or sizes it (width, height) to the value.
  HRESULT putFramePart(int part, std::int32_t value);
  // The caption the frame shows.
  std::u16string captionText() const;
  // A script-thread face of the slot's class over the inner object, in
  // *face; 0x80041243 without the class's factory.
  HRESULT makeFace(int slot, const IID& iid, IDispatch* inner, void** face);
  HRESULT collectionFace(CollectionMaker maker, std::int32_t macroContext, int slot, const IID& iid,
                         void** face);

  enum class WorkspaceEntry { kNone, kRunningObject, kActiveObject };

  IRunningObjectTable* table() { return frame_ != nullptr ? frame_->runningObjects() : nullptr; }
  // Registers under the moniker after releasing what is there already.
  HRESULT registerUnder(IMoniker* moniker, DWORD* cookie);

  ApplicationFrame* frame_ = nullptr;
  std::atomic<ULONG> references_{1};
  ITypeInfo* typeInfo_ = nullptr;
  ApplicationDropTarget dropTarget_;
  CollectionMaker windowsMaker_ = nullptr;
  CollectionMaker databasesMaker_ = nullptr;
  HistoryWindowMaker historyWindowMaker_ = nullptr;
  // Made by the first HistoryWindow get, kept until shut-down.
  automation::HistoryWindow* historyWindow_ = nullptr;
  // Fetched by the first Image.Picture get, kept until shut-down.
  IClassFactory* sharedPictureFactory_ = nullptr;
  // Null until Caption is set.
  BSTR caption_ = nullptr;

  std::int32_t liveObjects_ = 0;
  std::atomic<std::int32_t> externalConnections_{0};
  std::int32_t applicationClassCount_ = 0;
  std::int32_t documentLockCount_ = 0;
  bool shuttingDown_ = false;
  std::atomic<WindowHandle> frameWindow_{0};

  bool activeRegistered_ = false;
  DWORD activeCookie_ = 0;
  DWORD frameCookie_ = 0;
  WorkspaceEntry workspaceEntry_ = WorkspaceEntry::kNone;
  DWORD workspaceCookie_ = 0;
  bool workspaceAtomSet_ = false;
  Atom workspaceAtom_ = 0;
};

}  // namespace norvane::automation
