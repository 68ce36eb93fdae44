/*
 * Presents the open record windows as a collection, either all of them or, when built with a
 * database, those that show that database. No list is kept: counting and lookup walk the children
 * of the MDI client anew on each call. Items are looked up by number first and by title after
 * that. Opening a file makes new window data and leaves the rest to its SWindow, while tiling and
 * cascading are sent to the frame as commands.
 */
#include "Client/Program/Source/windows/SWindows.h"

#include <string>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Platform/com/Bstr.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

automation::ClassTypeInfo gWindowsType{automation::IID_Windows};

// Added to a window number to get its control id: number 3 is the child with id 2003.
constexpr int kFirstChildId = 2000;
constexpr std::uint32_t kWindowsTrace = 2;
// Titles are compared as read into a buffer of this many characters with
// its terminator.
constexpr std::size_t kTitleBuffer = 255;

bool IsRecordWindow(WindowHandle window) {
  return window != 0 && GetWindowWord(window, kRecordMarkWord) == kRecordWindowMark;
}

std::vector<WindowHandle> RecordWindowsTopFirst() {
  std::vector<WindowHandle> found;
  const WindowHandle client = TheFrame().mdiClient;
  if (client == 0) return found;
  for (WindowHandle child : GetChildWindows(client)) {
    if (IsRecordWindow(child) && GetParent(child) == client) found.push_back(child);
  }
  return found;
}

// Letters of the Latin-1 range compared without their case.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  // 0xD7 and 0xF7 are the multiplication and division signs, 32 apart but not a letter pair, so
  // 0xD7 is left as it is. A real pair is 0xC0, which becomes 0xE0.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

bool SameTitle(const std::u16string& title, const std::u16string& name) {
  if (name.size() >= kTitleBuffer || title.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (FoldCase(title[i]) != FoldCase(name[i])) return false;
  }
  return true;
}

HRESULT ReturnWindow(WindowHandle window, automation::Window** out) {
  SWindow* object = SWindowFromHwnd(window);
  if (object == nullptr) return E_FAIL;
  return object->getS(out);
}

}  // namespace

SWindows::SWindows(selection::LFCB* database, std::uint32_t serial, std::int32_t macroContext)
    : CountedFrameDispatch(&gWindowsType),
      database_(database),
      serial_(serial),
      macroContext_(macroContext) {}

SWindows* SWindows::create(std::int32_t macroContext) {
  return new SWindows(nullptr, 0, macroContext);
}

SWindows* SWindows::createForDatabase(selection::LFCB* database, std::int32_t macroContext) {
  // The serial number is noted now, so that holds() can tell this database from a later one at the
  // same address.
  return new SWindows(database, database != nullptr ? database->serialNumber() : 0, macroContext);
}

bool SWindows::holds(WindowHandle window) const {
  if (!IsRecordWindow(window)) return false;
  PerWindow* data = PerWindow::fromWindow(window);
  if (data == nullptr) return false;
  // The window's own database is alive while it holds it; only then is its
  // serial number read.
  if (database_ != nullptr &&
      (data->database != database_ || database_->serialNumber() != serial_)) {
    return false;
  }
  return true;
}

// A number means one of two things. Without a database it is tied to the window through its
// control id. With one it is a place, counted from 1, among the windows that holds() accepts, so
// it can change when the order of the windows does.
WindowHandle SWindows::byNumber(std::int32_t index) const {
  if (index <= 0) return 0;
  if (database_ == nullptr) {
    for (WindowHandle window : RecordWindowsTopFirst()) {
      if (GetDlgCtrlID(window) == index + kFirstChildId) return window;
    }
    return 0;
  }
  std::int32_t n = 0;
  for (WindowHandle window : RecordWindowsTopFirst()) {
    // n goes up just for windows that pass holds(), since && skips the count otherwise: if the
    // second and fourth windows pass, index 2 gives the fourth.
    if (holds(window) && ++n == index) return window;
  }
  return 0;
}

HRESULT SWindows::get_Application(automation::_Application** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return automation::SApplication::instance().QueryInterface(automation::IID__Application,
                                                             reinterpret_cast<void**>(pVal));
}

HRESULT SWindows::get_Count(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  std::int32_t n = 0;
  for (WindowHandle window : RecordWindowsTopFirst()) n += holds(window) ? 1 : 0;
  *pVal = n;
  return S_OK;
}

// Tries Index as a number, then as a title, so a window titled 12 is reached by that title just
// when no window has the number 12.
HRESULT SWindows::get_Item(VARIANT Index, automation::Window** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // A context that has gone counts as none; a live one carries no database
  // of its own yet, so every window passes its test.
  if (macroContext_ != 0) {
    if (scripting::MacroContext* context = scripting::MacroContext::fromValue(macroContext_)) {
      context->Release();
    }
  }
  VARIANT converted;
  VariantInit(&converted);
  // The conversion also accepts text made of digits. A VT_I4 value owns nothing, so converted can
  // be initialised again below without being cleared.
  if (VariantChangeType(&converted, &Index, 0, VT_I4) == S_OK) {
    const WindowHandle window = byNumber(converted.lVal);
    if (window != 0) {
      // Without a database, byNumber has checked the mark and the id but not the window's data, so
      // holds() still has something to test here.
      if (!holds(window)) return E_FAIL;
      return ReturnWindow(window, pVal);
    }
  }
  // Not a number, or no window by that number: the text is a title.
  VariantInit(&converted);
  if (HRESULT hr = VariantChangeType(&converted, &Index, 0, VT_BSTR); hr != S_OK) return hr;
  // The text is copied so that converted can be cleared before the search, which returns from
  // inside its loop.
  const std::u16string name(converted.bstrVal != nullptr ? converted.bstrVal : u"",
                            SysStringLen(converted.bstrVal));
  VariantClear(&converted);
  for (WindowHandle window : RecordWindowsTopFirst()) {
    if (!holds(window)) continue;
    if (SameTitle(GetWindowText(window), name)) return ReturnWindow(window, pVal);
  }
  return kHresultNoWindowNamed;
}

HRESULT SWindows::get__NewEnum(IUnknown** pVal) {
  if (pVal != nullptr) *pVal = nullptr;
  return E_UNEXPECTED;
}

HRESULT SWindows::OpenFile(BSTR, std::int32_t, BSTR, BSTR, BSTR, BSTR, double,
                           automation::Window** pRet) {
  if (pRet != nullptr) *pRet = nullptr;
  return E_UNEXPECTED;
}

HRESULT SWindows::InternalOpenFile(std::int32_t macrocontext, BSTR filename, std::int32_t options,
                                   BSTR initProfile, BSTR initPassword,
                                   BSTR differentDatabasePassword, BSTR encryptionKey, double,
                                   automation::Window** pRetWindow, std::int32_t evid,
                                   automation::ICommandContext** pRetCommandContext) {
  if (pRetWindow != nullptr) *pRetWindow = nullptr;
  if (pRetCommandContext != nullptr) *pRetCommandContext = nullptr;
  TraceLog(kWindowsTrace, 0, "SWindows::InternalOpenFile");
  if (IsModalUiActive() != 0) return kHresultModalUiActive;
  PerWindow* data = PerWindow::create();
  if (data == nullptr) return E_OUTOFMEMORY;
  // object comes from data, so the use of data is held until the last call on object has been
  // made.
  SWindow& object = data->windowObject();
  const HRESULT hr = object.InternalOpenFile(macrocontext, filename, options, initProfile,
                                             initPassword, differentDatabasePassword, encryptionKey,
                                             pRetWindow, evid, pRetCommandContext);
  // A failed open should not leave its window behind, so the object is closed while data is still
  // held.
  if (FAILED(hr)) (void)object.Close(0);
  // The data lives on through its window and what was handed out.
  data->release();
  return hr;
}

HRESULT SWindows::putS(automation::Windows*) { return E_UNEXPECTED; }

HRESULT SWindows::Tile() {
  // SendMessage returns when the frame has handled the command. Without a frame window nothing is
  // sent and the answer is S_OK all the same.
  if (Startup().frameWindow != 0) {
    SendMessage(Startup().frameWindow, kMsgCommand, kCommandTileWindows, 0);
  }
  return S_OK;
}

HRESULT SWindows::Cascade() {
  if (Startup().frameWindow != 0) {
    SendMessage(Startup().frameWindow, kMsgCommand, kCommandCascadeWindows, 0);
  }
  return S_OK;
}

// out must not be null, as it is written without a test.
HRESULT MakeDatabaseWindows(selection::LFCB* database, std::int32_t macroContext,
                            automation::Windows** out) {
  *out = SWindows::createForDatabase(database, macroContext);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The name goes through get_Item as a string, so digits are tried as a window number before the
// titles are compared.
HRESULT WindowByName(SWindows* windows, const char16_t* name, automation::Window** out) {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr) return E_OUTOFMEMORY;
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_BSTR;
  index.bstrVal = SysAllocString(name);
  if (index.bstrVal == nullptr && name[0] != 0) return E_OUTOFMEMORY;
  const HRESULT hr = windows->get_Item(index, out);
  VariantClear(&index);
  return hr;
}

}  // namespace norvane::windows
