// The Application object's members: the frame's geometry and visibility,
// the faces of its windows and collections, the clipboard, names and
// caption, the services the object model hands on, the pause and detach of
// a macro, and its IPersistFile face.

#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/ScriptFileDialog.h"
#include "Client/Program/Source/automation/UnservedMembers.h"
#include "Client/Program/Source/automation/Waiters.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/DdeExecuteClient.h"
#include "Client/Program/Source/frame/ProgramVersion.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/MacroPlay.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/Base64Files.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/options/RegistryExport.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/com/Picture.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowPlacement.h"

namespace norvane::automation {
namespace {

// Answers calls on the Application object by passing them to the frame window, the clipboard, the
// macro contexts or a service. Members that hand out a window or collection go through makeFace,
// which creates a script object in a factory slot and puts the inner object into it. The pause and
// detach members share WithMacroCommand, which looks up the live context and releases it
// afterwards. The frame may be absent, so members test frame_ or its handle and then fail or give
// a neutral value. Many results pass through ReportAutomationError, which keeps the code and
// leaves error information for the caller, while other members return the bare HRESULT.
constexpr char16_t kProductName[] = u"Norvane";
constexpr char16_t kVersionText[] = u"3.0";
constexpr std::uint32_t kMacroTrace = 4;
// What a clipboard that cannot be opened gives (ERROR_ACCESS_DENIED).
constexpr HRESULT kHresultClipboardBusy = hresultFrom(0x80070005u);
// The clipboard needs a movable block, and the zero fill supplies the terminator that TextBlock
// does not write itself.
constexpr std::uint32_t kTextBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

constexpr HRESULT kHresultSafetyLevelTooLow = hresultFrom(0x80041222u);

// The parts of the frame's rectangle, in screen pixels.
constexpr int kFrameLeft = 0;
// These four numbers are also indexes into the parts arrays of getFramePart and putFramePart, so
// their order must match left, top, width, height there.
constexpr int kFrameTop = 1;
constexpr int kFrameWidth = 2;
constexpr int kFrameHeight = 3;

// The picture's properties that Picture reads.
constexpr DISPID kPictureHandle = 0;
constexpr DISPID kPicturePalette = 2;
constexpr DISPID kPictureType = 3;

// Gives the caller a new BSTR to free. The length is passed explicitly, so the text needs no
// terminating zero, and an empty text gives an empty string rather than null.
HRESULT NewText(std::u16string_view text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Copies by the BSTR's stored length, so embedded zeros survive. Null and empty both become an
// empty text, so a caller that must tell them apart has to test the pointer first, as captionText
// does.
std::u16string TextOf(BSTR text) {
  return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// A property of the picture read through its dispatch as a 32-bit integer.
HRESULT ReadPictureProperty(IDispatch* picture, DISPID member, std::int32_t* value) {
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  HRESULT hr =
      picture->Invoke(member, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  // The conversion is done in place, so a picture may answer with another numeric type. value is
  // written only on success, and the clear below runs on failure too, in case the call left
  // something in the variant.
  if (SUCCEEDED(hr)) hr = VariantChangeType(&result, &result, 0, VT_I4);
  if (SUCCEEDED(hr)) *value = result.lVal;
  VariantClear(&result);
  return hr;
}

// The text of the clipboard's data object in the format, or null.
BSTR ClipboardTextIn(IDataObject* data, CLIPFORMAT format) {
  STGMEDIUM medium{};
  if (FAILED(GetDataHGlobal(data, &medium, format, -1))) return nullptr;
  BSTR text = nullptr;
  // The block's size bounds the scans below, because the data comes from another program and may
  // lack a terminating zero. A missing or empty block skips the lock and gives null.
  const std::size_t size = medium.hGlobal != nullptr ? GlobalSize(medium.hGlobal) : 0;
  const void* block = size != 0 ? GlobalLock(medium.hGlobal) : nullptr;
  if (block != nullptr) {
    if (format == CF_UNICODETEXT) {
      // The size is in bytes, so it is halved for 16-bit characters. A block of 10 bytes holding
      // "Hi" and a zero allows 5 characters, and the scan stops at length 2.
      const auto* wide = static_cast<const char16_t*>(block);
      std::size_t length = 0;
      while (length < size / 2 && wide[length] != 0) ++length;
      text = SysAllocStringLen(wide, static_cast<UINT>(length));
    } else {
      const auto* ansi = static_cast<const char*>(block);
      std::size_t length = 0;
      while (length < size && ansi[length] != 0) ++length;
      // CF_TEXT holds single-byte or multibyte ANSI text, so the bytes are counted first and
      // widened afterwards. The widened length may differ from the byte count, which is why the
      // BSTR takes its length from wide.
      const std::u16string wide = AnsiToUtf16Text(std::string_view(ansi, length));
      text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
    GlobalUnlock(medium.hGlobal);
  }
  // Reached on each path after the data was obtained, even when the block was empty or could not
  // be locked. The text is already a copy by then.
  ReleaseStgMedium(&medium);
  return text;
}

// A global block holding the bytes and a terminating zero of width bytes;
// null when it cannot be had.
HGLOBAL TextBlock(const void* bytes, std::size_t count, std::size_t width) {
  // count is in bytes without the terminator. "Hi" as wide text has count 4 and width 2 and gets 6
  // bytes; as ANSI text it has count 2 and width 1 and gets 3. The caller owns the block until the
  // clipboard accepts it.
  HGLOBAL block = GlobalAlloc(kTextBlockFlags, count + width);
  if (block == nullptr) return nullptr;
  void* at = GlobalLock(block);
  if (at == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(at, bytes, count);
  GlobalUnlock(block);
  return block;
}

// Gives the face its inner object through its hidden putS.
HRESULT PutInner(IDispatch* face, IDispatch* inner) {
  // GetIDsOfNames takes pointers to writable characters, so the name is a local string and not a
  // literal.
  std::u16string name = u"putS";
  OLECHAR* names[] = {name.data()};
  DISPID member = 0;
  HRESULT hr = face->GetIDsOfNames(IID_NULL, names, 1, 0, &member);
  if (FAILED(hr)) return hr;
  VARIANT argument;
  // The variant only borrows inner and is deliberately not cleared, since clearing it would
  // release a reference that belongs to the caller. A face that keeps the object must take its own
  // reference during the call.
  VariantInit(&argument);
  argument.vt = VT_DISPATCH;
  argument.pdispVal = inner;
  DISPPARAMS params{&argument, nullptr, 1, 0};
  return face->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

// Runs the change on the live macro context of that number and its macro
// command; E_INVALIDARG when the number names no context with a command.
template <typename Change>
HRESULT WithMacroCommand(std::int32_t macroContext, Change change) {
  // The context is released exactly once below, whether or not it has a command. The change must
  // therefore not release it, nor keep it beyond the call without a reference of its own.
  scripting::MacroContext* context = scripting::MacroContext::fromValue(macroContext);
  if (context == nullptr) return E_INVALIDARG;
  void* command = scripting::MacroContext::commandOf(context);
  const HRESULT hr = command != nullptr ? change(context, command) : E_INVALIDARG;
  context->Release();
  return hr;
}

unsigned CommandTraceId(const void* command) {
  // The trace prints with %X, which takes an unsigned int, so on a 64-bit platform only the low 32
  // bits of the address appear. It serves to match trace lines, not to find the object again.
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(command));
}

}  // namespace

// Reads the whole rectangle and picks one number from it. part is used as an index without a range
// check, so callers must pass one of the kFrame constants, 0 to 3.
HRESULT SApplication::getFramePart(int part, std::int32_t* value) {
  if (value == nullptr) return ReportAutomationError(E_POINTER);
  Rect rect;
  const WindowHandle frame = frameHandle();
  if (frame == 0 || !GetWindowRect(frame, &rect)) return ReportAutomationError(E_FAIL);
  const std::int32_t parts[] = {rect.left, rect.top, rect.width(), rect.height()};
  *value = parts[part];
  return ReportAutomationError(S_OK);
}

// Reads the current rectangle, replaces one number and sets the result, so the sibling value keeps
// what it had. With the frame at 40, 30, put_Width(500) sends 40, 30, 500 and the old height, and
// kSwpNoMove leaves the position alone. part must be 0 to 3.
HRESULT SApplication::putFramePart(int part, std::int32_t value) {
  Rect rect;
  const WindowHandle frame = frameHandle();
  if (frame == 0 || !GetWindowRect(frame, &rect)) return ReportAutomationError(E_FAIL);
  std::int32_t parts[] = {rect.left, rect.top, rect.width(), rect.height()};
  parts[part] = value;
  // The position or the size stays as it is.
  const std::uint32_t keep = part == kFrameLeft || part == kFrameTop ? kSwpNoSize : kSwpNoMove;
  // kSwpNoZOrder makes the window manager ignore kHwndTop, so moving the frame neither raises nor
  // activates it.
  SetWindowPos(frame, kHwndTop, parts[0], parts[1], parts[2], parts[3],
               kSwpNoActivate | kSwpNoZOrder | keep);
  return ReportAutomationError(S_OK);
}

// Creates the face and puts inner into it through PutInner. face must not be null, as it is
// cleared at once and stays null on failure. The caller keeps its own reference to inner and, on
// success, owns the one in face.
HRESULT SApplication::makeFace(int slot, const IID& iid, IDispatch* inner, void** face) {
  *face = nullptr;
  IClassFactory* factory = ScriptObjectFactory(static_cast<FactorySlot>(slot));
  if (factory == nullptr) return kHresultNoFaceFactory;
  IDispatch* made = nullptr;
  HRESULT hr = factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  // Guards against a factory that reports success without an object, since PutInner would call
  // through the null pointer.
  if (made == nullptr) return E_UNEXPECTED;
  hr = PutInner(made, inner);
  if (FAILED(hr)) {
    // A face without its inner object is useless to a script, so it is dropped here and never
    // reaches the caller.
    made->Release();
    return hr;
  }
  *face = made;
  return S_OK;
}

// Checks, makes and wraps a collection for the members that hand one out. The maker's result
// arrives with a reference, which is released here once makeFace has returned, whether it
// succeeded or not.
HRESULT SApplication::collectionFace(CollectionMaker maker, std::int32_t macroContext, int slot,
                                     const IID& iid, void** face) {
  if (face == nullptr) return ReportAutomationError(E_POINTER);
  *face = nullptr;
  // Asked before the maker runs, so no collection is built when nothing could wrap it. makeFace
  // asks again, because it is also called directly.
  if (ScriptObjectFactory(static_cast<FactorySlot>(slot)) == nullptr) {
    return ReportAutomationError(kHresultNoFaceFactory);
  }
  IDispatch* collection = maker != nullptr ? maker(macroContext) : nullptr;
  if (collection == nullptr) return ReportAutomationError(E_OUTOFMEMORY);
  const HRESULT hr = makeFace(slot, iid, collection, face);
  collection->Release();
  return ReportAutomationError(hr);
}

HRESULT SApplication::get_Application(automation::_Application** value) {
  if (value == nullptr) return E_POINTER;
  *value = this;
  // The pointer handed out counts as a new reference, which the caller must release.
  AddRef();
  return S_OK;
}

// Showing a minimized window leaves it minimized, so the placement is read afterwards and changed
// to restore only in that case. A maximized frame keeps its size.
HRESULT SApplication::Activate() {
  const WindowHandle frame = frameHandle();
  if (frame == 0) return ReportAutomationError(E_FAIL);
  ShowWindow(frame, kSwShow);
  WindowPlacement placement;
  if (GetWindowPlacement(frame, &placement) &&
      placement.showCommand == static_cast<std::uint32_t>(kSwShowMinimized)) {
    placement.showCommand = kSwRestore;
    SetWindowPlacement(frame, placement);
  }
  return ReportAutomationError(S_OK);
}

// A missing frame counts as not visible and still gives S_OK, unlike put_Visible, which fails
// without one.
HRESULT SApplication::get_Visible(VARIANT_BOOL* value) {
  if (value == nullptr) return ReportAutomationError(E_POINTER);
  const WindowHandle frame = frameHandle();
  *value = frame != 0 && IsWindowVisible(frame) ? VARIANT_TRUE : VARIANT_FALSE;
  return ReportAutomationError(S_OK);
}

HRESULT SApplication::put_Visible(VARIANT_BOOL value) {
  const WindowHandle frame = frameHandle();
  if (frame == 0) return ReportAutomationError(E_FAIL);
  // Any nonzero value shows the frame, so 1 works as well as VARIANT_TRUE, which is -1. kSwShowNa
  // shows it without taking the activation from the window the user is in.
  ShowWindow(frame, (static_cast<std::uint16_t>(value) != 0) ? kSwShowNa : kSwHide);
  return ReportAutomationError(S_OK);
}

// Gives 0 for normal, 1 for maximized and 2 for minimized. When the placement cannot be read, for
// example without a frame, the answer is 0 with S_OK.
HRESULT SApplication::get_WindowState(std::int16_t* value) {
  if (value == nullptr) return ReportAutomationError(E_POINTER);
  WindowPlacement placement;
  *value = 0;
  if (GetWindowPlacement(frameHandle(), &placement)) {
    if (placement.showCommand == static_cast<std::uint32_t>(kSwShowMinimized)) *value = 2;
    if (placement.showCommand == static_cast<std::uint32_t>(kSwShowMaximized)) *value = 1;
  }
  return ReportAutomationError(S_OK);
}

HRESULT SApplication::put_WindowState(std::int16_t value) {
  // Indexed by the state: 0 restores, 1 maximizes, 2 minimizes. The order must agree with the
  // numbers get_WindowState gives, and the range check below keeps the index inside the table.
  static constexpr int kCommands[] = {kSwRestore, kSwShowMaximized, kSwMinimize};
  if (value < 0 || value > 2) return ReportAutomationError(E_INVALIDARG);
  WindowPlacement placement;
  if (!GetWindowPlacement(frameHandle(), &placement)) return ReportAutomationError(E_FAIL);
  placement.showCommand = static_cast<std::uint32_t>(kCommands[value]);
  SetWindowPlacement(frameHandle(), placement);
  return ReportAutomationError(S_OK);
}

HRESULT SApplication::get_Left(std::int32_t* value) { return getFramePart(kFrameLeft, value); }

HRESULT SApplication::put_Left(std::int32_t value) { return putFramePart(kFrameLeft, value); }

HRESULT SApplication::get_Top(std::int32_t* value) { return getFramePart(kFrameTop, value); }

HRESULT SApplication::put_Top(std::int32_t value) { return putFramePart(kFrameTop, value); }

HRESULT SApplication::get_Width(std::int32_t* value) { return getFramePart(kFrameWidth, value); }

HRESULT SApplication::put_Width(std::int32_t value) { return putFramePart(kFrameWidth, value); }

HRESULT SApplication::get_Height(std::int32_t* value) { return getFramePart(kFrameHeight, value); }

HRESULT SApplication::put_Height(std::int32_t value) { return putFramePart(kFrameHeight, value); }

HRESULT SApplication::get_Context(std::int16_t* value) {
  if (value == nullptr) return E_POINTER;
  // Values 1 to 3 pass through unchanged and 4 becomes kContextNone. Anything else, 0 and 5
  // included, is reported as kContextDialogBox.
  const std::uint32_t context = CurrentHelpContext();
  if (context >= 1 && context <= 3) {
    *value = static_cast<std::int16_t>(context);
  } else {
    *value = context == 4 ? kContextNone : kContextDialogBox;
  }
  return S_OK;
}

// Wraps the window object of the frame's active child. Having no frame and having no such object
// give the same error, and value is null in both cases.
HRESULT SApplication::get_ActiveWindow(automation::Window** value) {
  if (value == nullptr) return ReportAutomationError(E_POINTER);
  *value = nullptr;
  IDispatch* window = frame_ != nullptr ? frame_->windowObject(frame_->activeChild()) : nullptr;
  if (window == nullptr) return ReportAutomationError(kHresultNoDatabaseWindow);
  // windowObject gives a pointer without a reference to release, so one is held across makeFace,
  // which calls into other objects while it uses the window.
  window->AddRef();
  const HRESULT hr = makeFace(static_cast<int>(FactorySlot::kMWindow), IID_Window, window,
                              reinterpret_cast<void**>(value));
  window->Release();
  return ReportAutomationError(hr);
}

HRESULT SApplication::get_Windows(automation::Windows** value) { return get_WindowsX(0, value); }

// The macro context goes to the maker unchanged. get_Windows comes here with 0, so both members
// share one path.
HRESULT SApplication::get_WindowsX(std::int32_t macroContext, automation::Windows** value) {
  return collectionFace(windowsMaker_, macroContext, static_cast<int>(FactorySlot::kMWindows),
                        IID_Windows, reinterpret_cast<void**>(value));
}

HRESULT SApplication::get_Databases(automation::Databases** value) {
  return collectionFace(databasesMaker_, 0, static_cast<int>(FactorySlot::kMDatabases),
                        IID_Databases, reinterpret_cast<void**>(value));
}

// Prefers Unicode and falls back to ANSI only when the first read gives null. An empty Unicode
// text is a non-null BSTR and so ends the search. With no text at all the caller gets null and
// S_OK, not an error.
HRESULT SApplication::get_ClipboardText(BSTR* value) {
  if (value == nullptr) return ReportAutomationError(E_POINTER);
  *value = nullptr;
  IDataObject* data = nullptr;
  if (SUCCEEDED(OleGetClipboardChecked(&data, "GetClipboardText")) && data != nullptr) {
    *value = ClipboardTextIn(data, CF_UNICODETEXT);
    if (*value == nullptr) *value = ClipboardTextIn(data, CF_TEXT);
    data->Release();
  }
  return ReportAutomationError(S_OK);
}

HRESULT SApplication::put_ClipboardText(BSTR value) {
  // After a successful open each path must reach CloseClipboardChecked below, or other programs
  // stay locked out of the clipboard.
  if (OpenClipboardChecked(frameHandle(), "SetClipboardText") == 0) {
    return ReportAutomationError(kHresultClipboardBusy);
  }
  // Emptying makes the opener the clipboard's owner and drops formats left by the last owner,
  // which would otherwise remain beside the new text.
  EmptyClipboard();
  const std::u16string text = TextOf(value);
  HGLOBAL wide = TextBlock(text.data(), text.size() * 2, 2);
  // Once SetClipboardData succeeds the system owns the block and it must not be freed here. Only a
  // refused block is still ours. The same rule holds for the ANSI block below.
  if (wide != nullptr && SetClipboardData(CF_UNICODETEXT, wide) == nullptr) GlobalFree(wide);
  // The ANSI copy serves readers that ask for CF_TEXT. Its size is taken after conversion, since
  // it can differ from the number of wide characters.
  const std::string ansi = Utf16ToAnsiText(text);
  HGLOBAL narrow = TextBlock(ansi.data(), ansi.size(), 1);
  if (narrow != nullptr && SetClipboardData(CF_TEXT, narrow) == nullptr) GlobalFree(narrow);
  CloseClipboardChecked();
  return ReportAutomationError(S_OK);
}

HRESULT SApplication::get_Name(BSTR* value) {
  return ReportAutomationError(NewText(kProductName, value));
}

// A null caption_ means that none was set and gives the product name, while an empty one is a real
// caption and gives an empty title. TextOf alone would lose that difference.
std::u16string SApplication::captionText() const {
  return caption_ != nullptr ? TextOf(caption_) : std::u16string(kProductName);
}

HRESULT SApplication::get_Caption(BSTR* value) {
  return ReportAutomationError(NewText(captionText(), value));
}

HRESULT SApplication::put_Caption(BSTR value) {
  BSTR copy = nullptr;
  if (value != nullptr) {
    // The copy is made before the old caption is freed, so running out of memory leaves the old
    // one in place. It also makes it harmless to pass in the very string that caption_ holds.
    copy = SysAllocStringLen(value, SysStringLen(value));
    if (copy == nullptr) return ReportAutomationError(E_OUTOFMEMORY);
  }
  SysFreeString(caption_);
  caption_ = copy;
  const WindowHandle frame = frameHandle();
  if (frame != 0) SetWindowText(frame, captionText());
  return ReportAutomationError(S_OK);
}

HRESULT SApplication::get_Version(BSTR* value) {
  return ReportAutomationError(NewText(kVersionText, value));
}

HRESULT SApplication::get_Build(BSTR* value) {
  char text[32];
  // The longest result, "3.0.4294967295", takes 14 characters and a zero, well within the 32
  // bytes.
  std::snprintf(text, sizeof text, "3.0.%u", static_cast<unsigned>(NORVANE_VERSION_BUILD));
  return ReportAutomationError(NewText(Utf8ToUtf16(text), value));
}

HRESULT SApplication::get_BuildNumber(std::int32_t* value) {
  if (value == nullptr) return E_POINTER;
  *value = NORVANE_VERSION_BUILD;
  return S_OK;
}

// PutInner calls putS on faces to give them their inner object. This object is the inner one and
// takes none, so it refuses.
HRESULT SApplication::putS(automation::_Application*) { return E_UNEXPECTED; }

HRESULT SApplication::get_HistoryWindow(automation::HistoryWindow** value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  // The window is made on the first request and kept, so later callers get the same object. If the
  // maker gives null nothing is kept, and the next call tries again.
  if (historyWindow_ == nullptr && historyWindowMaker_ != nullptr) {
    historyWindow_ = historyWindowMaker_();
  }
  if (historyWindow_ == nullptr) return E_OUTOFMEMORY;
  // The member keeps its own reference and the caller gets a second one to release.
  historyWindow_->AddRef();
  *value = historyWindow_;
  return S_OK;
}

// Accepts a picture directly or one held by a SharedPicture, and gives E_NOINTERFACE for null and
// other objects. Both ways end with one owned reference in disp. Success means that type, handle
// and palette could each be read as an integer.
HRESULT SApplication::put_Picture(IDispatch* picture) {
  if (picture == nullptr) return E_NOINTERFACE;
  IPictureDisp* disp = nullptr;
  HRESULT hr = picture->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(&disp));
  if (FAILED(hr) || disp == nullptr) {
    automation::SharedPicture* shared = nullptr;
    if (FAILED(picture->QueryInterface(IID_SharedPicture, reinterpret_cast<void**>(&shared))) ||
        shared == nullptr) {
      return E_NOINTERFACE;
    }
    IPictureDisp* inner = nullptr;
    hr = shared->get_Picture(&inner);
    // Released before the result is looked at, so the early returns below cannot leak it. The
    // inner picture carries its own reference.
    shared->Release();
    if (FAILED(hr)) return hr;
    if (inner == nullptr) return E_NOINTERFACE;
    disp = inner;
  }
  std::int32_t type = 0;
  std::int32_t handle = 0;
  std::int32_t palette = 0;
  // The reads run in the order type, handle, palette and stop at the first failure, whose code is
  // returned after disp is released.
  hr = ReadPictureProperty(disp, kPictureType, &type);
  if (SUCCEEDED(hr)) hr = ReadPictureProperty(disp, kPictureHandle, &handle);
  if (SUCCEEDED(hr)) hr = ReadPictureProperty(disp, kPicturePalette, &palette);
  disp->Release();
  return hr;
}

HRESULT SApplication::get_MachineName(BSTR* value) {
  // Environment variables in the stored name are expanded at each read, so a changed variable
  // shows without setting the name again.
  const std::string name = formats::ExpandEnvironmentText(GetMachineName());
  return ReportAutomationError(NewText(Utf8ToUtf16(name), value));
}

HRESULT SApplication::pause(BSTR text, std::int32_t macroContext) {
  return WithMacroCommand(macroContext, [&](scripting::MacroContext* context, void* command) {
    // Tested before the frame, so pausing a paused macro gives S_FALSE even when the frame is
    // hidden, and the first message stays.
    if (context->isPaused()) return S_FALSE;
    // A pause waits for the user, who could not end it from a frame that is missing or hidden.
    if (frameHandle() == 0 || !IsWindowVisible(frameHandle())) return E_FAIL;
    TraceLog(kMacroTrace, 0, "%X::pauseOn()", CommandTraceId(command));
    // A macro command keeps its paused list and the pause window.
    if (scripting::RealMacroCommand* macro = scripting::RealMacroCommand::ofContext(context)) {
      macro->pauseOn(text != nullptr ? text : u"");
    } else {
      context->pause(text != nullptr ? text : u"");
    }
    // Runs after the state has changed, so that the frame shows the new state. The early returns
    // above skip it, as nothing changed.
    if (frame_ != nullptr) frame_->refreshMacroState();
    return S_OK;
  });
}

// Unlike pause, this neither tests whether the macro is paused nor needs a visible frame. A
// context without a RealMacroCommand is resumed directly.
HRESULT SApplication::pauseOff(std::int32_t macroContext) {
  return WithMacroCommand(macroContext, [&](scripting::MacroContext* context, void* command) {
    TraceLog(kMacroTrace, 0, "%X::pauseOff()", CommandTraceId(command));
    if (scripting::RealMacroCommand* macro = scripting::RealMacroCommand::ofContext(context)) {
      macro->pauseOff();
    } else {
      context->resume();
    }
    if (frame_ != nullptr) frame_->refreshMacroState();
    return S_OK;
  });
}

HRESULT SApplication::detach(BSTR text, std::int32_t macroContext) {
  return WithMacroCommand(macroContext, [&](scripting::MacroContext* context, void* command) {
    // A second detach gives S_FALSE and leaves the first text alone. Detaching needs no visible
    // frame, and the frame is not refreshed from here.
    if (context->detached()) return S_FALSE;
    TraceLog(kMacroTrace, 0, "%X::detachOn()", CommandTraceId(command));
    if (scripting::RealMacroCommand* macro = scripting::RealMacroCommand::ofContext(context)) {
      macro->detachOn(text != nullptr ? text : u"");
    } else {
      context->detach(text != nullptr ? text : u"");
    }
    return S_OK;
  });
}

// Finds the event, makes the play command, runs its checks and then starts it with a waiter for
// the caller. COMMAND_PENDING is returned only when the start succeeded and gave a waiter;
// otherwise the start's own result goes back.
HRESULT SApplication::performPlay(BSTR text, std::int16_t location, std::int32_t macroContext,
                                  std::int32_t evid, automation::INorvaneWaitForSTA** waiter) {
  if (waiter == nullptr) return E_POINTER;
  *waiter = nullptr;
  std::shared_ptr<platform::Event> event;
  // Resolved first, so an unknown event number fails before a command exists that would need
  // releasing.
  if (HRESULT known = EventOfId(evid, &event); FAILED(known)) return known;
  scripting::RealMacroCommand* command =
      scripting::MakePlayCommand(nullptr, text, location, macroContext);
  if (command == nullptr) return E_OUTOFMEMORY;
  // A failed prerun is the last point where this method releases the command. Once it is passed to
  // RunWithEventWaiter it must not be touched here.
  if (HRESULT checked = command->prerun(); FAILED(checked)) {
    command->Release();
    return checked;
  }
  const HRESULT ran = RunWithEventWaiter(command, std::move(event), waiter);
  // The played macro runs on: its caller waits for the waiter.
  return SUCCEEDED(ran) && *waiter != nullptr ? COMMAND_PENDING : ran;
}

HRESULT SApplication::DateFromNorvane(BSTR text, std::int16_t century, DATE* date) {
  // The norvane:: is needed: inside the class the bare name finds this member, which would call
  // itself without end. The same holds for the other forwarding members that share a name with
  // their service.
  return norvane::DateFromNorvane(text, century, date);
}

HRESULT SApplication::DateToNorvane(DATE date, BSTR picture, BSTR* text) {
  return norvane::DateToNorvane(date, picture, text);
}

HRESULT SApplication::SaveRegistryOptions(BSTR fileName) {
  return norvane::SaveRegistryOptions(fileName != nullptr ? fileName : u"");
}

HRESULT SApplication::Play(BSTR, std::int16_t) { return E_UNEXPECTED; }

HRESULT SApplication::PlayText(BSTR) { return E_UNEXPECTED; }

HRESULT SApplication::get_hWnd(std::int32_t* value) {
  if (value == nullptr) return E_POINTER;
  *value = static_cast<std::int32_t>(frameHandle());
  return S_OK;
}

HRESULT SApplication::RunOrLaunch(BSTR, BSTR, std::int32_t, VARIANT_BOOL) { return E_NOTIMPL; }

HRESULT SApplication::get_Workspace(BSTR* value) {
  // Without a frame the name is empty and the call still succeeds.
  const std::string name = frame_ != nullptr ? frame_->workspaceName() : std::string();
  return ReportAutomationError(NewText(Utf8ToUtf16(name), value));
}

HRESULT SApplication::get_Scrap(std::int32_t, VARIANT* value) {
  // The variant is made empty even though the member is not served, so a caller may clear it
  // without looking at the result.
  if (value != nullptr) VariantInit(value);
  return E_NOTIMPL;
}

HRESULT SApplication::put_Scrap(std::int32_t, VARIANT) { return E_NOTIMPL; }

HRESULT SApplication::putref_Scrap(std::int32_t, IDispatch*) { return E_NOTIMPL; }

HRESULT SApplication::get_Secret(BSTR name, BSTR* value) {
  // A null name is passed on as an empty one, so the service gets a real string.
  return GetSecret(name != nullptr ? name : u"", value);
}

HRESULT SApplication::put_Secret(BSTR name, BSTR value) {
  return PutSecret(name != nullptr ? name : u"", value != nullptr ? value : u"");
}

HRESULT SApplication::ReadFileIntoBase64(BSTR fileName, std::int32_t options, BSTR* text) {
  // Only the file name is guarded against null here. The out pointer goes on as given, so checking
  // it is left to the service.
  return norvane::ReadFileIntoBase64(fileName != nullptr ? fileName : u"",
                                     static_cast<std::uint32_t>(options), text);
}

HRESULT SApplication::WriteFileFromBase64(BSTR fileName, BSTR text) {
  // A null file name becomes an empty one, while text is passed on as it came, null included.
  return norvane::WriteFileFromBase64(fileName != nullptr ? fileName : u"", text, true);
}

// FaceOnly clears the out pointer and refuses with E_UNEXPECTED, or gives E_POINTER when there is
// none. The type is written with automation:: because the member of the same name hides it inside
// the class.
HRESULT SApplication::EmailSender(BSTR, BSTR, BSTR, BSTR, automation::EmailSender** sender) {
  return FaceOnly(sender);
}

HRESULT SApplication::EmailNameAndAddress(BSTR name, BSTR address, BSTR* text) {
  // Null arguments count as empty texts, and NewText checks the out pointer only after the service
  // has joined the two.
  return NewText(norvane::Scripting().emailNameAndAddress(TextOf(name), TextOf(address)), text);
}

HRESULT SApplication::EmailRetriever(BSTR, BSTR, BSTR, automation::EmailRetriever** retriever) {
  return FaceOnly(retriever);
}

HRESULT SApplication::RetrievedEmail(BSTR, automation::RetrievedEmail** email) {
  return FaceOnly(email);
}

HRESULT SApplication::AmazonS3(BSTR, BSTR, BSTR, automation::AmazonS3** s3) { return FaceOnly(s3); }

HRESULT SApplication::get_MacroMethods(automation::_Application** value) {
  // makeFace writes to its out pointer at once, so null must be caught here.
  if (value == nullptr) return E_POINTER;
  return makeFace(static_cast<int>(FactorySlot::kMApplication), IID__Application, face(),
                  reinterpret_cast<void**>(value));
}

HRESULT SApplication::ExecuteDDECommand(BSTR application, BSTR topic, BSTR command,
                                        std::int32_t* result) {
  // Cleared before the safety test, so a refused call leaves 0 and not the caller's old value. A
  // null result is allowed.
  if (result != nullptr) *result = 0;
  // Only a completely trusted macro (or no macro) may talk to another program.
  if (norvane::Scripting().currentMacroSafetyLevel() < kNoMacroSafetyLevel) {
    return ReportAutomationError(kHresultSafetyLevelTooLow);
  }
  // The DDE texts are sent as ANSI, and null ones become empty strings.
  return ReportAutomationError(RunDdeExecute(Utf16ToAnsiText(TextOf(application)),
                                             Utf16ToAnsiText(TextOf(topic)),
                                             Utf16ToAnsiText(TextOf(command)), result));
}

HRESULT SApplication::GetOpenFilename(BSTR fileTypes, BSTR folder, BSTR title, std::int32_t options,
                                      BSTR* names) {
  // The three file name members meet here. The other two only add a flag to options, so the
  // caller's own flags are kept and a change here affects them as well.
  return ReportAutomationError(
      RunScriptFileDialog(frameHandle(), fileTypes, folder, title, options, names));
}

HRESULT SApplication::GetOpenFilenames(BSTR fileTypes, BSTR folder, BSTR title,
                                       std::int32_t options, BSTR* names) {
  return GetOpenFilename(fileTypes, folder, title, options | kFileDialogMultiple, names);
}

HRESULT SApplication::GetSaveFilename(BSTR fileTypes, BSTR folder, BSTR title, std::int32_t options,
                                      BSTR* name) {
  return GetOpenFilename(fileTypes, folder, title, options | kFileDialogSave, name);
}

HRESULT SApplication::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_Application;
  return S_OK;
}

HRESULT SApplication::Load(const OLECHAR* fileName, DWORD) {
  if (frame_ == nullptr) return E_FAIL;
  // The name is set first because registerWorkspace takes no argument. The old registration is
  // then removed before a new one is made, and the workspace is restored only once that has
  // worked.
  frame_->setWorkspaceName(Utf16ToUtf8(fileName != nullptr ? fileName : u""));
  unregisterWorkspace();
  if (registerWorkspace() != 0) return E_FAIL;
  // Only a workspace that wants a password is told apart. The other outcomes of the restore give
  // S_OK.
  return frame_->restoreWorkspace() == kWorkspaceWantsPassword ? kHresultWorkspacePassword : S_OK;
}

HRESULT SApplication::GetCurFile(OLECHAR** fileName) {
  if (fileName == nullptr) return E_POINTER;
  // Without a frame this gives an empty name, not a failure. E_OUTOFMEMORY is the only error once
  // the pointer is valid.
  const std::u16string name = Utf8ToUtf16(frame_ != nullptr ? frame_->workspaceName() : "");
  *fileName = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  return *fileName == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace norvane::automation
