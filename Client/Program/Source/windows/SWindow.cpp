/*
 * Implements the automation Window object of a record window. It keeps little state of its own:
 * members test with check whether the call is allowed now, then read the PerWindow that owns the
 * object or send its window a message, so a script takes much the same path as a user. Adding,
 * duplicating and editing records run as commands in a command context, which the caller must have
 * obtained first. References are counted on the owner, so object and PerWindow live and die
 * together. Members meant for the script face answer E_UNEXPECTED here.
 */
#include "Client/Program/Source/windows/SWindow.h"

#include <string>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SFieldDefinitions.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/windows/AutomationPlacement.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordCommands.h"
#include "Client/Program/Source/windows/SWindows.h"
#include "Client/Program/Source/windows/SelectionLevel.h"
#include "Client/Program/Source/windows/WindowCommandContext.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/EventHandles.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

automation::ClassTypeInfo gWindowType{automation::IID_Window};

// The MDI client numbers its children from this identifier on.
constexpr int kFirstMdiChildId = 2000;
// WindowNumber looks for its '#' within the title's last characters.
constexpr std::size_t kWindowNumberTail = 8;
// NextRecord's and firstRecord's options.
constexpr std::int32_t kMoveInRecords = 0;
// Other option values are refused with E_INVALIDARG by the members that move.
constexpr std::int32_t kMoveInPages = 1;
// The profile's rights to add (bits 0 and 1) and to edit (bits 2 and 3).
constexpr std::uint32_t kRightAddRecords = 0x3;
// One bit of the pair is enough, since checkRecordChange refuses only when both are clear.
constexpr std::uint32_t kRightEditRecords = 0xC;
// The window's own commands that the Window object sends.
constexpr WParam kCommandRemoveDeleted = 40062;
// Command's modifiers, held while the command runs.
constexpr std::uint32_t kCommandShift = 0x1000000;
// Both modifiers lie above the low 16 bits, which Command takes as the command number.
constexpr std::uint32_t kCommandControl = 0x2000000;
// The commands of edit mode that are keys (QvxCommand values are the
// virtual-key codes) and those that are the window's menu commands.
constexpr std::int32_t kCmdBackspace = 8;
constexpr std::int32_t kCmdFirstMoveKey = 33;  // cmdPageUp ... cmdDown
constexpr std::int32_t kCmdLastMoveKey = 40;
constexpr std::int32_t kCmdInsert = 45;
constexpr std::int32_t kCmdDelete = 46;
constexpr std::int32_t kCmdCopy = 1000;
// Indexed by the command less 1000, so 1000 sends 804 and 1007 sends 443. The order is therefore
// part of the interface, and the count below must match the table or Command would read past it.
constexpr WParam kEditMenuCommands[] = {804, 807, 808, 820, 821, 441, 442, 443};
constexpr int kEditMenuCommandCount = 8;

// Tells the commands that Command passes on as key presses from those it sends as menu commands.
// The range 33 to 40 covers the paging keys, End, Home and the arrows.
bool IsEditKeyCommand(std::int32_t command) {
  return command == kCmdBackspace || (command >= kCmdFirstMoveKey && command <= kCmdLastMoveKey) ||
         command == kCmdInsert || command == kCmdDelete;
}

// VARIANT_TRUE is -1, so a C++ bool cannot simply be cast to it.
VARIANT_BOOL AsVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The window rectangle in the coordinates of its parent (the MDI client).
bool RectInClient(WindowHandle window, Rect* rect) {
  // A false result means the window is gone, and callers treat that as nothing to do or as zero,
  // not as an error. The rectangle is not to be used then.
  if (window == 0 || !GetWindowRect(window, rect)) return false;
  Point corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  // GetWindowRect answers in screen coordinates; handle 0 names the screen as the source of the
  // mapping.
  MapWindowPoints(0, GetParent(window), corners, 2);
  *rect = Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return true;
}

HRESULT ReturnText(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // A null result counts as lack of memory only for text that has characters, because a null BSTR
  // is by convention the same as an empty one.
  return *out == nullptr && !text.empty() ? E_OUTOFMEMORY : S_OK;
}

HRESULT ScriptFaceOnly() { return E_UNEXPECTED; }

}  // namespace

SWindow* SWindowFromHwnd(WindowHandle window) {
  // The mark is tested before the window's data is asked for, so windows of other kinds end here.
  // The pointer returned carries no new reference; a caller that keeps it must add one.
  if (window == 0 || GetWindowWord(window, kRecordMarkWord) != kRecordWindowMark) return nullptr;
  PerWindow* data = PerWindow::fromWindow(window);
  return data != nullptr ? &data->windowObject() : nullptr;
}

SWindow::SWindow(PerWindow* owner) : FrameDispatch(&gWindowType), owner_(owner) {}

SWindow::~SWindow() {
  if (commandContext_ != nullptr) commandContext_->detachWindow();
  // Gives back the connection that setDatabase took.
  if (database_ != nullptr) database_->releaseConnection();
}

ULONG SWindow::AddRef() {
  // The object has no count of its own: a reference to it keeps the whole PerWindow alive.
  owner_->addRef();
  return static_cast<ULONG>(owner_->references());
}

ULONG SWindow::Release() {
  // The remaining count is worked out beforehand, because the owner's release may destroy this
  // object along with the owner.
  const ULONG left = static_cast<ULONG>(owner_->references() - 1);
  owner_->release();
  return left;
}

DWORD SWindow::Connections::AddConnection(DWORD kind, DWORD) {
  // Outside connections are counted for the application as a whole, not for one window.
  return automation::SApplication::instance().addWindowConnection(kind);
}

DWORD SWindow::Connections::ReleaseConnection(DWORD kind, DWORD, bool lastReleaseCloses) {
  return automation::SApplication::instance().releaseWindowConnection(kind, lastReleaseCloses);
}

void SWindow::showWindow(bool visible) {
  // A visible window holds exactly one reference to its object. The flag keeps repeated calls with
  // the same value from adding or dropping a second one.
  if (visible == visibleUse_) return;
  visibleUse_ = visible;
  if (visible) {
    AddRef();
  } else {
    // The flag is already updated here, since this may be the last reference and no member may be
    // touched afterwards.
    Release();
  }
}

HRESULT SWindow::check(unsigned marks) const {
  // The caller picks the tests through the mark bits, and the first that fails decides the answer:
  // modal user interface, then edit mode, then sharing. A window that has gone passes the sharing
  // test.
  if ((marks & kCheckModal) != 0 && IsModalUiActive() != 0) return kHresultModalUiActive;
  if ((marks & kCheckEditing) != 0 && owner_->inEditMode()) return kHresultEditingNow;
  if ((marks & kCheckSharing) != 0 && owner_->window != 0 &&
      ::norvane::PerWindow::sharingLevel(owner_->window, true) > 2) {
    return kHresultSameLinkEditing;
  }
  return S_OK;
}

void SWindow::forgetCommandContext(WindowCommandContext* context) {
  // A context that has already been replaced is ignored, so the reference of its successor is not
  // dropped by mistake.
  if (context == nullptr || context != commandContext_) return;
  // Cleared before the release, so that a call coming back during it finds no context.
  commandContext_ = nullptr;
  context->Release();
}

void SWindow::adoptCommandContext(WindowCommandContext* context) {
  WindowCommandContext* previous = commandContext_;
  // The new context is in place before the old one is detached. Should detaching call
  // forgetCommandContext for the old one, the pointers differ and it is not released twice.
  commandContext_ = context;  // the context's first reference
  if (previous != nullptr) {
    previous->detachWindow();
    previous->Release();
  }
}

// ---- the command context and the members that run commands in it.

HRESULT SWindow::get_CommandContext(std::int32_t evid, automation::ICommandContext** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (commandContext_ != nullptr) {
    ::norvane::Command* running = commandContext_->runningCommand();
    // A command that is completed or paused does not stand in the way; one still running would
    // lose the context it reports to.
    if (running != nullptr && !running->completed() && !running->isPaused()) return E_FAIL;
  }
  WindowCommandContext* context =
      WindowCommandContext::create(this, static_cast<EventHandle>(evid));
  // With an event identifier given, failure is put down to that handle; without one, to memory.
  if (context == nullptr) return evid != 0 ? E_HANDLE : E_OUTOFMEMORY;
  adoptCommandContext(context);
  *pVal = context->face();
  return S_OK;
}

HRESULT SWindow::runInContext(::norvane::Command* command) {
  // Takes over the caller's reference to the command and releases it on every path. Null stands
  // for a command that could not be created, so callers pass a creation result straight in. The
  // context must exist, which checkRecordChange has established.
  if (command == nullptr) return E_OUTOFMEMORY;
  // A command refused at this stage is never entered in the context, which keeps its previous
  // state.
  if (HRESULT hr = command->prerun(); FAILED(hr)) {
    command->Release();
    return hr;
  }
  WindowCommandContext* context = commandContext_;
  // Running the command may replace or forget the window's context, so this reference keeps it
  // alive until its status has been read.
  context->AddRef();
  context->setRunningCommand(command);
  const HRESULT ran = command->run();
  if (FAILED(ran)) {
    // A command that fails to start is reported as complete, so the context does not go on
    // treating it as running.
    context->onCommandComplete(command);
    command->Release();
    context->Release();
    return ran;
  }
  command->Release();
  // The pointer is only compared here, not followed, as the reference is already given back. If
  // the context has meanwhile moved on to something else, its status says nothing about this
  // command and S_OK is returned.
  const HRESULT status = command == context->runningCommand() ? context->status() : S_OK;
  context->Release();
  return status;
}

HRESULT SWindow::checkRecordChange(std::uint32_t rightBits) const {
  // The shared gate of the members that add or edit records. Its order decides which error a
  // script sees when several apply: the window's state, then a context not yet obtained, then the
  // profile's rights, then a read-only database.
  if (HRESULT hr = check(kCheckModal | kCheckEditing | kCheckSharing); hr != S_OK) return hr;
  if (commandContext_ == nullptr) return E_UNEXPECTED;
  if ((RightsOf(owner_->formatFile) & rightBits) == 0) return kHresultProfileForbids;
  if (!Writable(owner_->database)) return kHresultReadOnly;
  return S_OK;
}

HRESULT SWindow::AddRecord() {
  if (HRESULT hr = checkRecordChange(kRightAddRecords); hr != S_OK) return hr;
  return runInContext(CreateAddRecordCommand(owner_, false));
}

HRESULT SWindow::DuplicateRecord() {
  if (HRESULT hr = checkRecordChange(kRightAddRecords); hr != S_OK) return hr;
  if (PerWindow::getCurrentRecordNumber(owner_) == -1) return kHresultNoCurrentRecord;
  return runInContext(CreateAddRecordCommand(owner_, true));
}

HRESULT SWindow::EditRecord() {
  if (HRESULT hr = checkRecordChange(kRightEditRecords); hr != S_OK) return hr;
  if (PerWindow::getCurrentRecordNumber(owner_) < 0) return kHresultNoCurrentRecord;
  return runInContext(CreateEditRecordCommand(owner_, kCommandEditRecord));
}

// ---- the seam's members.

Format* SWindow::format() { return owner_->format; }

void SWindow::setDatabase(SDatabase* database) {
  // The new connection first: the old object may be the same one.
  if (database != nullptr) database->addConnection();
  if (database_ != nullptr) database_->releaseConnection();
  database_ = database;
}

HRESULT SWindow::putStepBrowseMode(bool on) { return put_StepBrowseMode(AsVariantBool(on)); }

std::u16string SWindow::sequence() {
  BSTR text = nullptr;
  // A failure to read the sequence is indistinguishable from an empty one for the caller.
  if (get_Sequence(&text) != S_OK || text == nullptr) return {};
  // The length is taken from the BSTR, so embedded zero characters survive.
  std::u16string result(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

// ---- binding, place and title.

HRESULT SWindow::get_Application(automation::_Application** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return automation::SApplication::instance().QueryInterface(automation::IID__Application,
                                                             reinterpret_cast<void**>(pVal));
}

HRESULT SWindow::Activate(BSTR WindowName) { return ActivateX(0, WindowName); }

HRESULT SWindow::ActivateX(std::int32_t macrocontext, BSTR WindowName) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  if (WindowName != nullptr && SysStringLen(WindowName) != 0) {
    SWindows* windows = SWindows::create(macrocontext);
    if (windows == nullptr) return E_OUTOFMEMORY;
    automation::Window* named = nullptr;
    HRESULT hr = WindowByName(windows, WindowName, &named);
    windows->Release();
    if (hr != S_OK) return hr;
    // A null name makes the found window take the lower half of this function, so the call goes
    // one level deep.
    hr = named->Activate(nullptr);
    named->Release();
    return hr;
  }
  const WindowHandle window = owner_->window;
  if (window == 0 || !IsWindow(window)) return S_OK;
  // Activation is the MDI client's business, so the message goes to the parent with the child's
  // handle as its parameter. A hidden window is then shown by put_Visible.
  SendMessage(GetParent(window), kMsgMdiActivate, static_cast<WParam>(window), 0);
  return put_Visible(VARIANT_TRUE);
}

HRESULT SWindow::get_Visible(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const WindowHandle window = owner_->window;
  *pVal = AsVariantBool(window != 0 && IsWindow(window) && IsWindowVisible(window));
  return S_OK;
}

HRESULT SWindow::put_Visible(VARIANT_BOOL newValue) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  if (owner_->window != 0 && IsWindow(owner_->window)) {
    // Any nonzero value means true, not just VARIANT_TRUE. The window is shown without being
    // activated, which is left to Activate.
    ShowWindow(owner_->window, (static_cast<std::uint16_t>(newValue) != 0) ? kSwShowNa : kSwHide);
  }
  return S_OK;
}

HRESULT SWindow::get_WindowState(std::int16_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  // 0 is restored, 1 maximized and 2 minimized, the numbers put_WindowState accepts. A window that
  // has gone answers 0.
  const WindowHandle window = owner_->window;
  *pVal = window == 0 ? 0 : IsIconicWindow(window) ? 2 : IsZoomedWindow(window) ? 1 : 0;
  return S_OK;
}

HRESULT SWindow::put_WindowState(std::int16_t newValue) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  WParam command = 0;
  // The value is judged before the window is looked at, so a bad one is an error even after the
  // window has gone.
  switch (newValue) {
    case 0:
      command = kScRestore;
      break;
    case 1:
      command = kScMaximize;
      break;
    case 2:
      command = kScMinimize;
      break;
    default:
      return E_INVALIDARG;
  }
  if (owner_->window != 0 && IsWindow(owner_->window)) {
    // Sent as a system command, the way the window's own system menu would do it.
    SendMessage(owner_->window, kMsgSysCommand, command, 0);
  }
  return S_OK;
}

HRESULT SWindow::get_Left(std::int32_t* pVal) { return readPlace(0, pVal); }
HRESULT SWindow::get_Top(std::int32_t* pVal) { return readPlace(1, pVal); }
HRESULT SWindow::get_Width(std::int32_t* pVal) { return readPlace(2, pVal); }
HRESULT SWindow::get_Height(std::int32_t* pVal) { return readPlace(3, pVal); }

// A window that has gone reports 0 for each.
HRESULT SWindow::readPlace(int what, std::int32_t* out) const {
  if (out == nullptr) return E_POINTER;
  Rect rect;
  if (!RectInClient(owner_->window, &rect)) {
    *out = 0;
    return S_OK;
  }
  // The index follows the accessors above: left, top, width, height. For corners (10, 20) and
  // (310, 220) the values are 10, 20, 300 and 200. The setters pass the same numbers to PlaceEdge,
  // so the two orders must agree.
  const std::int32_t values[] = {rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top};
  *out = values[what];
  return S_OK;
}

HRESULT SWindow::placeWindow(int what, std::int32_t value) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  const WindowHandle window = owner_->window;
  Rect rect;
  // The current rectangle is needed because one edge or size is changed at a time and the rest
  // must be handed on. Without a window the call succeeds and does nothing.
  if (!RectInClient(window, &rect)) return S_OK;
  return PlaceWindowEdge(window, rect, PlaceEdge(what), value);
}

HRESULT SWindow::put_Left(std::int32_t newValue) { return placeWindow(0, newValue); }
HRESULT SWindow::put_Top(std::int32_t newValue) { return placeWindow(1, newValue); }
HRESULT SWindow::put_Width(std::int32_t newValue) { return placeWindow(2, newValue); }
HRESULT SWindow::put_Height(std::int32_t newValue) { return placeWindow(3, newValue); }

HRESULT SWindow::get_Caption(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const WindowHandle window = owner_->window;
  return ReturnText(window != 0 && IsWindow(window) ? GetWindowText(window) : std::u16string(),
                    pVal);
}

HRESULT SWindow::put_Caption(BSTR newValue) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  if (owner_->window != 0 && IsWindow(owner_->window)) {
    // SysStringLen answers 0 for null, so a null caption sets an empty title.
    SetWindowText(owner_->window, std::u16string_view(newValue != nullptr ? newValue : u"",
                                                      SysStringLen(newValue)));
  }
  return S_OK;
}

HRESULT SWindow::get_Name(BSTR* pVal) { return get_Caption(pVal); }
HRESULT SWindow::put_Name(BSTR newValue) { return put_Caption(newValue); }

HRESULT SWindow::get_WindowNumber(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const WindowHandle window = owner_->window;
  const std::u16string title =
      window != 0 && IsWindow(window) ? GetWindowText(window) : std::u16string();
  // For a title of 16 characters ending in #12 the search starts at 8, finds the sign at 13 and
  // reads 12. Looking only at the tail keeps a # early in a long title from being taken for the
  // number.
  const std::size_t tailStart =
      title.size() > kWindowNumberTail ? title.size() - kWindowNumberTail : 0;
  const std::size_t mark = title.find(u'#', tailStart);
  std::int32_t number = 0;
  if (mark != std::u16string::npos) {
    // At most seven characters can follow the sign within the tail, so the number stays below ten
    // million and cannot overflow. No sign, no digits or a zero all give 1.
    for (std::size_t i = mark + 1; i < title.size() && title[i] >= u'0' && title[i] <= u'9'; ++i) {
      number = number * 10 + (title[i] - u'0');
    }
  }
  *pVal = number != 0 ? number : 1;
  return S_OK;
}

HRESULT SWindow::get_Index(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const WindowHandle window = owner_->window;
  *pVal = window != 0 && IsWindow(window) ? GetDlgCtrlID(window) - kFirstMdiChildId : 0;
  return S_OK;
}

HRESULT SWindow::get_ZOrder(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  const WindowHandle window = owner_->window;
  if (window == 0 || !IsWindow(window)) return E_FAIL;
  std::int32_t position = 0;
  // Counts record windows among the siblings, so the position is 1 for the first of them however
  // many other children come before it.
  for (WindowHandle child : GetChildWindows(GetParent(window))) {
    if (GetWindowWord(child, kRecordMarkWord) != kRecordWindowMark) continue;
    ++position;
    if (child == window) {
      *pVal = position;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT SWindow::gethWnd(std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = static_cast<std::int32_t>(owner_->window);
  return S_OK;
}

HRESULT SWindow::getS(automation::Window** pRet) {
  // Hands out this same object with a reference added for the caller.
  if (pRet == nullptr) return E_POINTER;
  *pRet = face();
  AddRef();
  return S_OK;
}

HRESULT SWindow::putS(automation::Window*) { return E_UNEXPECTED; }

HRESULT SWindow::Close(std::int32_t) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  if (owner_->window != 0 && IsWindow(owner_->window)) {
    // The message is sent rather than posted, so closing has run its course on return. Nothing of
    // this object is read afterwards, since closing may let go of it.
    SendMessage(owner_->window, kMsgClose, 0, 0);
  }
  return S_OK;
}

// ---- what the window shows.

HRESULT SWindow::get_Database(automation::Database** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // The database is set separately through setDatabase, so a window can be without one; the caller
  // otherwise gets its own reference.
  if (database_ == nullptr) return E_FAIL;
  auto* object = static_cast<automation::SDatabase*>(database_);
  object->AddRef();
  *pVal = object;
  return S_OK;
}

HRESULT SWindow::get_FieldDefinitions(automation::FieldDefinitions** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (owner_->format == nullptr || owner_->formatFile == nullptr) return E_HANDLE;
  *pVal = automation::SFieldDefinitions::create(owner_->formatFile, owner_->format);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SWindow::get_format(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (owner_->format == nullptr) return E_HANDLE;
  // The first call measures and the second fills. For a name of five characters the buffer is six,
  // leaving room for the terminator, and the resize cuts it back to five.
  std::string name(static_cast<std::size_t>(owner_->format->getName(nullptr)) + 1, '\0');
  name.resize(static_cast<std::size_t>(owner_->format->getName(name.data())));
  return ReturnText(AnsiToUtf16Text(name), pVal);
}

HRESULT SWindow::get_MostRecentFormat(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // While a format is being loaded its name is reported ahead of the one still shown. With
  // neither, the answer is empty text, where get_format would fail with E_HANDLE.
  if (owner_->isLoadingFormat())
    return ReturnText(AnsiToUtf16Text(owner_->loadingFormatName()), pVal);
  if (owner_->format == nullptr) return ReturnText({}, pVal);
  return get_format(pVal);
}

HRESULT SWindow::get_ActiveRecord(automation::Record** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (owner_->formatFile == nullptr || owner_->database == nullptr) return E_FAIL;
  if (database_ == nullptr) return E_FAIL;
  RECHDR* header = PerWindow::getCurrentRecord(owner_);
  // A header may exist without standing for a stored record; a negative number marks that case.
  if (header == nullptr || header->recordNumber < 0) return kHresultNoCurrentRecord;
  RECHDR::addRef(header);
  automation::SRecord* record =
      automation::SRecord::create(static_cast<automation::SDatabase*>(database_), header);
  if (record == nullptr) return E_OUTOFMEMORY;
  *pVal = record;
  return S_OK;
}

HRESULT SWindow::get_Records(automation::Records** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (database_ == nullptr) return E_FAIL;
  // The view holds a use of the selection's record set, which outlives
  // the window when the collection does.
  *pVal = automation::SRecords::create(static_cast<automation::SDatabase*>(database_),
                                       selection::Scan::addRef(CurrentScan(owner_)),
                                       automation::SRecords::kView);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SWindow::get_RecordCount(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = owner_->getRecordCount();
  return S_OK;
}

// ---- moving through the selection.

HRESULT SWindow::get_RecordPosition(std::int32_t* pVal) {
  // browsePosition counts from 0 and scripts count from 1, so position 4 is reported as 5. An
  // empty selection reports 1, which moveTo accepts in return.
  if (pVal == nullptr) return E_POINTER;
  *pVal = owner_->getRecordCount() > 0 ? owner_->browsePosition + 1 : 1;
  return S_OK;
}

HRESULT SWindow::moveTo(std::int32_t position) {
  const std::int32_t records = owner_->getRecordCount();
  // Lets a script write back the position it read from an empty selection.
  if (records == 0 && position == 1) return S_OK;
  // Checked before step browsing is ended, so a refused move leaves the window as it was.
  if (position < 1 || position > records) {
    (void)SetErrorInfoFromHresult(kHresultBeyondSelection);
    return kHresultBeyondSelection;
  }
  (void)put_StepBrowseMode(VARIANT_FALSE);
  if (owner_->window != 0) {
    // The first parameter 1 makes the second a position counted from 0; GoToRecord passes 0 there
    // and a record number instead.
    SendMessage(owner_->window, kRecordGoTo, 1, static_cast<LParam>(position - 1));
  }
  return S_OK;
}

HRESULT SWindow::put_RecordPosition(std::int32_t newValue) {
  if (HRESULT hr = check(kCheckModal | kCheckEditing | kCheckSharing); hr != S_OK) return hr;
  return moveTo(newValue);
}

HRESULT SWindow::NextRecord(std::int32_t nSteps, std::int32_t options, VARIANT_BOOL* pRet) {
  // Cleared first, so every error return below leaves a defined answer.
  if (pRet != nullptr) *pRet = VARIANT_FALSE;
  if (HRESULT hr = check(kCheckModal | kCheckEditing | kCheckSharing); hr != S_OK) return hr;
  std::int32_t key = 0;
  if (options == kMoveInRecords) {
    // The sign gives the direction and its absolute value the count: -3 in records becomes the Up
    // key three times. A step of 0 takes the Up branch with a count of 0.
    key = nSteps > 0 ? kVkDownKey : kVkUpKey;
  } else if (options == kMoveInPages) {
    key = nSteps > 0 ? kVkNext : kVkPrior;
  } else {
    return E_INVALIDARG;
  }
  // The move answers true also when it stood at the end already.
  const std::int32_t before = owner_->browsePosition;
  (void)moveBrowsePosition(key, nSteps > 0 ? nSteps : -nSteps, false);
  if (pRet != nullptr) *pRet = AsVariantBool(owner_->browsePosition != before);
  return S_OK;
}

HRESULT SWindow::firstRecord(std::int32_t options) {
  if (HRESULT hr = check(kCheckModal | kCheckEditing | kCheckSharing); hr != S_OK) return hr;
  // Both options reach the Home key; they differ in the last argument, which is true only for
  // records.
  if (options != kMoveInRecords && options != kMoveInPages) return E_INVALIDARG;
  (void)moveBrowsePosition(kVkHome, 1, options == kMoveInRecords);
  return S_OK;
}

HRESULT SWindow::lastRecord(std::int32_t options) {
  if (HRESULT hr = check(kCheckModal | kCheckEditing | kCheckSharing); hr != S_OK) return hr;
  if (options != kMoveInRecords && options != kMoveInPages) return E_INVALIDARG;
  (void)moveBrowsePosition(kVkEnd, 1, options == kMoveInRecords);
  return S_OK;
}

HRESULT SWindow::GoToRecord(VARIANT destination) {
  if (HRESULT hr = check(kCheckModal | kCheckEditing | kCheckSharing); hr != S_OK) return hr;
  VARIANT number;
  VariantInit(&number);
  // Whatever converts to a 32-bit number is a position in the selection, counted from 1, and that
  // includes text such as "12".
  if (VariantChangeType(&number, &destination, 0, VT_I4) == S_OK) return moveTo(number.lVal);
  if (destination.vt == VT_NULL || destination.vt == VT_EMPTY) return DISP_E_TYPEMISMATCH;
  // Else a Record object, whose slot number is the record to show.
  VARIANT object;
  VariantInit(&object);
  // An object passed as IUnknown keeps that type, so it need not support IDispatch to be accepted.
  const VARTYPE kind = destination.vt == VT_UNKNOWN ? VT_UNKNOWN : VT_DISPATCH;
  if (HRESULT hr = VariantChangeType(&object, &destination, 0, kind); hr != S_OK) return hr;
  automation::Record* record = nullptr;
  // Both kinds of interface pointer share storage in the VARIANT and derive from IUnknown, so
  // punkVal serves for either.
  HRESULT hr = object.punkVal != nullptr
                   ? object.punkVal->QueryInterface(automation::IID_Record,
                                                    reinterpret_cast<void**>(&record))
                   : DISP_E_TYPEMISMATCH;
  // Drops the converted copy's reference; the record has its own from QueryInterface.
  VariantClear(&object);
  if (FAILED(hr)) return hr;
  std::int32_t recordNumber = -1;
  hr = record->get_SlotNumber(&recordNumber);
  record->Release();
  if (FAILED(hr)) return hr;
  (void)put_StepBrowseMode(VARIANT_FALSE);
  // Here the second parameter is a record number, not a position, and an answer of 0 means that
  // the selection does not hold it.
  if (owner_->window == 0 ||
      SendMessage(owner_->window, kRecordGoTo, 0, static_cast<LParam>(recordNumber)) == 0) {
    (void)SetErrorInfoFromHresult(kHresultNotInSelection);
    return kHresultNotInSelection;
  }
  return S_OK;
}

HRESULT SWindow::get_ExtraText(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = owner_->splitY != 0 ? 2 : owner_->extraTextOnly ? 1 : 0;
  return S_OK;
}

HRESULT SWindow::put_ExtraText(std::int32_t newValue) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  // The values are those get_ExtraText reports: 0 for none, 1 for extra text alone and 2 for the
  // split view. Showing extra text needs a format, while turning it off does not.
  if (newValue < 0 || (newValue > 0 && owner_->format == nullptr)) return E_INVALIDARG;
  const WindowHandle window = owner_->window;
  if (window == 0) return S_OK;
  // The message parameters 1 and 2 act as toggles, so the present state decides which are sent.
  // Sending one that is not needed would switch the view the wrong way. Both flags are read
  // beforehand, because the messages change them.
  const bool shown = owner_->extraTextOnly;
  const bool second = owner_->splitY != 0;
  if (newValue == 0) {
    if (shown) {
      SendMessage(window, kRecordExtraText, 1, 0);
    } else if (second) {
      SendMessage(window, kRecordExtraText, 2, 0);
    }
  } else if (newValue == 1) {
    if (!shown) {
      // The split goes first, so that the next message starts from the plain view.
      if (second) SendMessage(window, kRecordExtraText, 2, 0);
      SendMessage(window, kRecordExtraText, 1, 0);
    }
  } else if (newValue == 2) {
    if (shown || !second) SendMessage(window, kRecordExtraText, 2, 0);
  }
  return S_OK;
}

HRESULT SWindow::get_HighlightMatches(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = AsVariantBool((owner_->viewFlags & kViewHighlightMatches) != 0);
  return S_OK;
}

HRESULT SWindow::put_HighlightMatches(VARIANT_BOOL newValue) {
  const bool on = static_cast<std::uint16_t>(newValue) != 0;
  const bool was = (owner_->viewFlags & kViewHighlightMatches) != 0;
  if (on == was) return S_OK;
  // The values are known to differ here, so flipping the bit sets the new one. In edit mode the
  // flag is stored without redrawing the highlights.
  owner_->viewFlags ^= kViewHighlightMatches;
  if (!owner_->inEditMode()) owner_->invalidateHighlights();
  return S_OK;
}

HRESULT SWindow::get_StepBrowseMode(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = AsVariantBool(owner_->stepBrowseSet != nullptr);
  return S_OK;
}

HRESULT SWindow::put_StepBrowseMode(VARIANT_BOOL newValue) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  const bool on = static_cast<std::uint16_t>(newValue) != 0;
  // Step browsing can be ended here but not begun. Without a set, turning it off is harmless and
  // turning it on is an error; with one, turning it on changes nothing.
  if (owner_->stepBrowseSet == nullptr) return on ? E_INVALIDARG : S_OK;
  if (!on) (void)EndStepBrowseMode(owner_);
  return S_OK;
}

HRESULT SWindow::get_SelectionLevel(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = owner_->currentLevel != nullptr ? owner_->currentLevel->number : 0;
  return S_OK;
}

HRESULT SWindow::put_SelectionLevel(std::int32_t newValue) {
  if (HRESULT hr = check(kCheckModal | kCheckEditing); hr != S_OK) return hr;
  // Stricter than the sharing test in check, which lets a level of 2 pass; that is why its mark is
  // not among those above.
  if (owner_->window != 0 && ::norvane::PerWindow::sharingLevel(owner_->window, true) > 1) {
    return kHresultSameLinkEditing;
  }
  // A program cannot answer the question before a relational link goes.
  const HRESULT hr = SetSelectionLevel(owner_, newValue, true);
  if (FAILED(hr)) (void)SetErrorInfoFromHresult(hr);
  return hr;
}

HRESULT SWindow::UndoOneSelectionLevel(std::int32_t HowManyLevels) {
  if (HowManyLevels < 0) return E_INVALIDARG;
  if (HowManyLevels == 0) return S_OK;
  // A negative level means a number of steps back, so 3 is passed on as -3 and meets the same
  // checks as a direct assignment.
  return put_SelectionLevel(-HowManyLevels);
}

HRESULT SWindow::put_Sequence(BSTR newValue) { return SetSequence(newValue, 0); }

// ---- edit mode.

HRESULT SWindow::get_Editing(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = AsVariantBool(owner_->inEditMode());
  return S_OK;
}

HRESULT SWindow::CheckEditing(VARIANT_BOOL ShouldBeEditing) {
  const bool wanted = static_cast<std::uint16_t>(ShouldBeEditing) != 0;
  const bool editing = owner_->inEditMode();
  // The error names the mode actually found, so the caller learns which way the expectation
  // failed.
  if (wanted == editing) return S_OK;
  return editing ? kHresultEditingNow : kHresultNotEditing;
}

HRESULT SWindow::TypeText(VARIANT Text) {
  BSTR text = nullptr;
  // The value is converted before the mode is tested, so an unusable value is reported first; the
  // string must then be freed on both paths.
  if (HRESULT hr = VariantToFieldText(&Text, &text); hr != S_OK) return hr;
  if (!owner_->inEditMode()) {
    SysFreeString(text);
    return kHresultNotEditing;
  }
  // Copied so that the BSTR can be freed at once and need not be tracked while the characters run
  // through the editor.
  const std::u16string typed(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  constexpr LParam kOnce = 1;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    char16_t c = typed[i];
    if (c == u'\r' || c == u'\n') {
      // CR LF and LF CR are one line break, typed as CR.
      const char16_t other = c == u'\r' ? u'\n' : u'\r';
      // Only an unlike pair is merged: a CR LF b types three characters, while two LFs in a row
      // stay two line breaks.
      if (i + 1 < typed.size() && typed[i + 1] == other) ++i;
      c = u'\r';
    }
    (void)PerWindow::unicodeCharInEditMode(owner_, c, kOnce);
  }
  return S_OK;
}

HRESULT SWindow::Command(std::int32_t Cmd, std::int32_t Repeat) {
  const auto command = static_cast<std::int32_t>(static_cast<std::uint32_t>(Cmd) & 0xFFFF);
  // Saved and put back at the end, so a command that leads to another Command call gets its own
  // modifiers back afterwards. The depth counts such nesting.
  const bool savedControl = typingControl_;
  const bool savedShift = typingShift_;
  typingControl_ = (static_cast<std::uint32_t>(Cmd) & kCommandControl) != 0;
  typingShift_ = (static_cast<std::uint32_t>(Cmd) & kCommandShift) != 0;
  ++typingDepth_;
  HRESULT hr = S_OK;
  const WindowHandle window = owner_->window;
  if (owner_->inEditMode()) {
    // Key commands go to the edit mode's key handler with the repeat count in the low 16 bits,
    // where a key message carries it.
    if (IsEditKeyCommand(command)) {
      (void)PerWindow::keyDownInEditMode(owner_, static_cast<WParam>(command),
                                         static_cast<LParam>(Repeat & 0xFFFF));
    } else if (command >= kCmdCopy && command < kCmdCopy + kEditMenuCommandCount) {
      if (window != 0) SendMessage(window, kMsgCommand, kEditMenuCommands[command - kCmdCopy], 0);
    } else {
      hr = E_INVALIDARG;
    }
  } else if (command == kCmdCopy) {
    if (window != 0) SendMessage(window, kMsgCommand, kEditMenuCommands[0], 0);
  } else {
    hr = kHresultNotEditing;
  }
  --typingDepth_;
  typingControl_ = savedControl;
  typingShift_ = savedShift;
  return hr;
}

HRESULT SWindow::SetOption(std::int32_t which, VARIANT_BOOL value) {
  if (!owner_->inEditMode()) return kHresultNotEditing;
  const FieldEditor& editor = owner_->edit.editor;
  formats::FieldControl* control = formats::Format::getFieldControl(LayoutOf(owner_), editor.field);
  if (control == nullptr || editor.generator == nullptr) return E_INVALIDARG;
  const bool on = value != VARIANT_FALSE;
  // The option is set before the notice is sent, so whoever handles it finds the new value. A
  // refusal ends here without notice or redraw.
  if (control->setOption(editor.generator, which, on) == 0) return E_FAIL;
  // As a click on the option: the window counts the change and a batch
  // plays it again.
  if (owner_->window != 0) {
    // The high word says on or off and the low word names the field: switching on an option in
    // field 5 sends 0x10005, with the option's number in the second parameter.
    SendMessage(owner_->window, kRecordControlNotice,
                (WParam(on ? 1 : 0) << 16) | WParam(editor.field & 0xFFFF), LParam(which));
  }
  PerWindow::invalidateField(owner_, editor.slot, editor.field);
  return S_OK;
}

HRESULT SWindow::RemoveDeletedRecords() {
  // The window's answer is not passed on, so S_OK does not tell whether records were removed.
  if (owner_->window != 0) SendMessage(owner_->window, kMsgCommand, kCommandRemoveDeleted, 0);
  return S_OK;
}

HRESULT SWindow::get_CursorPosition(std::int32_t* pVal) { return getCursorPosition(pVal); }
HRESULT SWindow::put_CursorPosition(std::int32_t newValue) { return putCursorPosition(newValue); }

HRESULT SWindow::get_InsertMode(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  // Starts as false, so the caller's variable is defined even when the query fails and its error
  // is returned.
  bool insert = false;
  const HRESULT hr = getInsertMode(&insert);
  *pVal = AsVariantBool(insert);
  return hr;
}

HRESULT SWindow::put_InsertMode(VARIANT_BOOL newValue) {
  return putInsertMode(static_cast<std::uint16_t>(newValue) != 0);
}

HRESULT SWindow::get_ActiveFieldName(BSTR* pVal) { return getActiveFieldName(pVal); }

HRESULT SWindow::setActiveField(std::int32_t, BSTR, std::int32_t) {
  // The script face hands its event over; the frame-thread form takes it.
  return E_UNEXPECTED;
}

// ---- the script face's own members.

HRESULT SWindow::Wait(double) { return ScriptFaceOnly(); }

HRESULT SWindow::Waiting(double, VARIANT_BOOL* pRet) {
  // The result is cleared although the call fails, so a caller that ignores the error does not
  // read an unset value. The other members here with a result do the same.
  if (pRet != nullptr) *pRet = VARIANT_FALSE;
  return ScriptFaceOnly();
}

HRESULT SWindow::get_AutoWait(VARIANT_BOOL* pVal) {
  if (pVal != nullptr) *pVal = VARIANT_FALSE;
  return ScriptFaceOnly();
}

HRESULT SWindow::put_AutoWait(VARIANT_BOOL) { return ScriptFaceOnly(); }

HRESULT SWindow::get_ActiveField(automation::field** pVal) {
  if (pVal != nullptr) *pVal = nullptr;
  return ScriptFaceOnly();
}

HRESULT SWindow::put_ActiveFieldName(BSTR) { return ScriptFaceOnly(); }
HRESULT SWindow::GoToField(BSTR) { return ScriptFaceOnly(); }
HRESULT SWindow::NextField(std::int32_t) { return ScriptFaceOnly(); }
HRESULT SWindow::SaveRecord(std::int32_t) { return ScriptFaceOnly(); }

HRESULT SWindow::Print(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR) {
  return ScriptFaceOnly();
}

HRESULT SWindow::ReadFromNorvane(std::int32_t, automation::Records*, BSTR, std::int32_t,
                                 std::int32_t) {
  return ScriptFaceOnly();
}

HRESULT SWindow::ReadFromFile(std::int32_t, BSTR, BSTR, std::int32_t, BSTR) {
  return ScriptFaceOnly();
}

}  // namespace norvane::windows
