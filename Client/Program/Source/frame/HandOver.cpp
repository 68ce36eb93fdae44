/*
 * Passes the databases and workspace of a command line to a client that is already running and
 * brings its windows forward. HandOverToRunningClient drives this: a lookup in the running object
 * table puts an application or database into a ClientConnection, and the activate and open
 * functions then work on that object. Their calls go by dispatch identifier through CallMember, or
 * through ObjectMember where an object comes back. Failures travel as HRESULTs until
 * HandOverToRunningClient turns them into 1 or 0.
 */
#include "Client/Program/Source/frame/HandOver.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Client/Program/Source/frame/CommandLineArguments.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/Guid.h"
#include "Platform/com/Moniker.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

// The members the hand-over calls, by their dispatch identifiers in the
// type library.
constexpr DISPID kMemberItem = 0x0;
constexpr DISPID kMemberActivate = 0x2d;
constexpr DISPID kMemberOpenFile = 0x2e;
constexpr DISPID kMemberApplication = 0x64;
constexpr DISPID kMemberDatabases = 0x69;
constexpr DISPID kMemberWindows = 0xf6;
// Only the Application answers it: it tells an Application from the
// Database objects entered under file monikers too.
constexpr DISPID kMemberBuildNumber = 0x100;

// OpenFile's options: asynchronous, into the recent lists, create.
constexpr std::int32_t kOpenFileAsynchronous = 16;
constexpr std::int32_t kOpenFileRemember = 32;
constexpr std::int32_t kOpenFileCreate = 64;
constexpr std::uint32_t kHandOverTrace = 2;

// An object's address as the trace lines show it.
unsigned TraceId(const void* object) {
  // A 64-bit address keeps just its low 32 bits here, enough to match trace lines but not to get
  // the pointer back.
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

VARIANT LongArgument(std::int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT DoubleArgument(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// A text argument; the caller clears it.
VARIANT TextArgument(const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The string is a copy in UTF-16, so text need not outlive the argument.
  v.bstrVal = SysAllocString(Utf8ToUtf16(text).c_str());
  return v;
}

// Calls a member with the arguments in their declared order (they are
// cleared afterwards). A member's failure raised as an exception comes
// back as its code.
HRESULT CallMember(IDispatch* object, DISPID member, WORD flags, std::vector<VARIANT> arguments,
                   VARIANT* result) {
  if (object == nullptr) return E_POINTER;
  // Invoke takes its arguments last first.
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                    static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO exception{};
  UINT argumentError = 0;
  VARIANT ignored;
  VariantInit(&ignored);
  // ignored takes a value the caller did not ask for, so that it can be cleared below.
  HRESULT hr = object->Invoke(member, IID_NULL, 0, flags, &params,
                              result != nullptr ? result : &ignored, &exception, &argumentError);
  if (hr == DISP_E_EXCEPTION) {
    // A server may raise an exception and leave scode at 0; passing that on would look like
    // success.
    hr = exception.scode != 0 ? exception.scode : E_FAIL;
  }
  // Invoke leaves these strings to its caller. Those the server did not fill are null, which
  // SysFreeString accepts.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  VariantClear(&ignored);
  // reversed holds plain copies that point to the same strings, so clearing it as well would free
  // them twice.
  for (VARIANT& argument : arguments) VariantClear(&argument);
  return hr;
}

// A member that gives an object; *out holds it on success.
HRESULT ObjectMember(IDispatch* object, DISPID member, WORD flags, std::vector<VARIANT> arguments,
                     IDispatch** out) {
  *out = nullptr;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = CallMember(object, member, flags, std::move(arguments), &result);
  if (SUCCEEDED(hr)) {
    // QueryInterface gives *out a reference of its own, which outlasts the clearing of result
    // below. The caller has to release it.
    if ((result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.punkVal != nullptr) {
      hr = result.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
    } else {
      // A call that succeeds without giving an object becomes a failure, so callers can use *out
      // after a success without testing it.
      hr = E_FAIL;
    }
  }
  VariantClear(&result);
  return hr;
}

// The application and a window answer the same identifier with different arguments, so the caller
// must say which one it has.
HRESULT Activate(IDispatch* object, bool window) {
  std::vector<VARIANT> arguments;
  // A window's Activate names no other window.
  if (window) arguments.push_back(TextArgument(""));
  return CallMember(object, kMemberActivate, DISPATCH_METHOD, std::move(arguments), nullptr);
}

// Activates the first item of a Windows collection.
HRESULT ActivateFirstWindow(IDispatch* windows) {
  IDispatch* window = nullptr;
  // Items are counted from 1.
  HRESULT hr = ObjectMember(windows, kMemberItem, DISPATCH_PROPERTYGET, {LongArgument(1)}, &window);
  if (SUCCEEDED(hr)) {
    hr = Activate(window, true);
    window->Release();
  }
  return hr;
}

// Whether an object found in the table is an Application: this process's
// answers the interface; another process's proxy dispatches only, and only
// an Application has a build number.
HRESULT ApplicationOf(IUnknown* found, IDispatch** application) {
  *application = nullptr;
  // Asked for just to learn what kind of object this is, and released at once. What goes to the
  // caller is IDispatch either way.
  IUnknown* own = nullptr;
  if (SUCCEEDED(
          found->QueryInterface(IID_NorvaneApplicationInterface, reinterpret_cast<void**>(&own)))) {
    own->Release();
    return found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(application));
  }
  IDispatch* dispatch = nullptr;
  HRESULT hr = found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return hr;
  VARIANT build;
  VariantInit(&build);
  hr = CallMember(dispatch, kMemberBuildNumber, DISPATCH_PROPERTYGET, {}, &build);
  // Success alone is not enough: a value that is not a 32-bit integer counts as no answer.
  const bool answers = SUCCEEDED(hr) && build.vt == VT_I4;
  VariantClear(&build);
  if (!answers) {
    // When the object does answer, this reference is not released but passes to the caller.
    dispatch->Release();
    return E_NOINTERFACE;
  }
  *application = dispatch;
  return S_OK;
}

// The object entered in the table under the moniker.
HRESULT ObjectUnder(IMoniker* moniker, IUnknown** found) {
  *found = nullptr;
  IRunningObjectTable* table = Startup().ole.runningObjects;
  if (table == nullptr) return E_FAIL;
  // The caller owns the reference it gets in *found.
  return table->GetObject(moniker, found);
}

HRESULT ObjectUnderFile(const std::string& name, IUnknown** found) {
  *found = nullptr;
  if (Startup().ole.runningObjects == nullptr) return E_FAIL;
  IMoniker* moniker = nullptr;
  HRESULT hr = CreateFileMoniker(Utf8ToUtf16(name).c_str(), &moniker);
  if (FAILED(hr)) return hr;
  hr = ObjectUnder(moniker, found);
  moniker->Release();
  return hr;
}

// Takes over the caller's reference to found and drops it whatever the outcome, so callers must
// not use found afterwards.
HRESULT ConnectApplication(ClientConnection* connection, IUnknown* found) {
  IDispatch* application = nullptr;
  const HRESULT hr = ApplicationOf(found, &application);
  found->Release();
  if (SUCCEEDED(hr)) connection->hold(application);
  return hr;
}

}  // namespace

// Builds the name a frame is entered under from two items, the interface identifier and the window
// handle in hexadecimal; a handle of 0x1A2B gives the item "1A2B". The table matches entries by
// moniker, so the entry and the lookup must use the same items in the same order.
HRESULT FrameEntryMoniker(WindowHandle frame, IMoniker** moniker) {
  *moniker = nullptr;
  char handle[16];
  std::snprintf(handle, sizeof handle, "%X", static_cast<unsigned>(frame));
  const std::u16string interfaceItem = GuidToU16String(IID_NorvaneApplicationInterface);
  const std::u16string handleItem = Utf8ToUtf16(handle);
  IMoniker* first = nullptr;
  IMoniker* second = nullptr;
  HRESULT hr = CreateItemMoniker(u"!", interfaceItem.c_str(), &first);
  if (SUCCEEDED(hr)) hr = CreateItemMoniker(u"!", handleItem.c_str(), &second);
  // Passing false allows a generic composite, which is what two item monikers make.
  if (SUCCEEDED(hr)) hr = first->ComposeWith(second, false, moniker);
  // The steps stop at the first failure, so either pointer may still be null. The composite holds
  // references of its own.
  if (first != nullptr) first->Release();
  if (second != nullptr) second->Release();
  return hr;
}

HRESULT ConnectToRunningClient(ClientConnection* connection, const std::string& workspace) {
  // Dropped first, so that a failure does not leave the connection on an earlier object.
  connection->release();
  if (Startup().ole.runningObjects == nullptr) return E_FAIL;
  IUnknown* found = nullptr;
  // Without a workspace the object registered as active for the class is taken; a workspace is
  // looked up under its file.
  const HRESULT hr = workspace.empty()
                         ? GetActiveObject(CLSID_NorvaneActiveApplication, nullptr, &found)
                         : ObjectUnderFile(workspace, &found);
  // A success code may come without an object, and that is reported as E_FAIL.
  if (FAILED(hr) || found == nullptr) return FAILED(hr) ? hr : E_FAIL;
  return ConnectApplication(connection, found);
}

HRESULT ConnectByFrame(ClientConnection* connection) {
  connection->release();
  // Window properties are each process's own: the frame is reached by the
  // entry its client made for it.
  const WindowHandle frame = FindWindow(kFrameClass, nullptr);
  if (frame == 0) return E_FAIL;
  IMoniker* moniker = nullptr;
  HRESULT hr = FrameEntryMoniker(frame, &moniker);
  if (FAILED(hr)) return hr;
  IUnknown* found = nullptr;
  hr = ObjectUnder(moniker, &found);
  // The moniker serves just for the lookup, so it goes whether or not an object was found.
  moniker->Release();
  if (FAILED(hr) || found == nullptr) return FAILED(hr) ? hr : E_FAIL;
  return ConnectApplication(connection, found);
}

HRESULT FindOpenDatabase(ClientConnection* connection, const std::string& path) {
  connection->release();
  IUnknown* found = nullptr;
  // Unlike the two connect functions, this does not check what it has found: an object entered
  // under the path that offers IDispatch is taken as the database.
  HRESULT hr = ObjectUnderFile(FullArgumentPath(path), &found);
  if (FAILED(hr) || found == nullptr) return FAILED(hr) ? hr : E_FAIL;
  IDispatch* database = nullptr;
  hr = found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&database));
  found->Release();
  if (SUCCEEDED(hr)) connection->hold(database);
  return hr;
}

HRESULT ActivateDatabaseWindow(IDispatch* database) {
  IDispatch* windows = nullptr;
  HRESULT hr = ObjectMember(database, kMemberWindows, DISPATCH_PROPERTYGET, {}, &windows);
  if (SUCCEEDED(hr)) {
    hr = ActivateFirstWindow(windows);
    windows->Release();
  }
  // Tried even when no window could be activated. Its outcome is dropped, so the result tells
  // about the window alone.
  IDispatch* application = nullptr;
  if (SUCCEEDED(
          ObjectMember(database, kMemberApplication, DISPATCH_PROPERTYGET, {}, &application))) {
    (void)Activate(application, false);
    application->Release();
  }
  return hr;
}

// Looks the database up by path and activates its first window; no step here calls OpenFile. A
// failure goes back to OpenInClient, which then opens the path.
HRESULT ActivateOrOpen(IDispatch* application, const std::string& path) {
  IDispatch* databases = nullptr;
  HRESULT hr = ObjectMember(application, kMemberDatabases, DISPATCH_PROPERTYGET, {}, &databases);
  if (FAILED(hr)) return hr;
  IDispatch* database = nullptr;
  hr = ObjectMember(databases, kMemberItem, DISPATCH_PROPERTYGET,
                    {TextArgument(FullArgumentPath(path))}, &database);
  // Released before hr is tested, so that the collection is let go on both outcomes. The releases
  // below follow the same order.
  databases->Release();
  if (FAILED(hr)) return hr;
  IDispatch* windows = nullptr;
  hr = ObjectMember(database, kMemberWindows, DISPATCH_PROPERTYGET, {}, &windows);
  database->Release();
  if (FAILED(hr)) return hr;
  hr = ActivateFirstWindow(windows);
  windows->Release();
  return hr;
}

HRESULT OpenThroughWindows(IDispatch* application, const std::string& path, bool create,
                           bool addToRecent) {
  // The running client has a current directory of its own, so the path goes through
  // FullArgumentPath before it leaves this process.
  const std::string full = FullArgumentPath(path);
  IDispatch* windows = nullptr;
  HRESULT hr = ObjectMember(application, kMemberWindows, DISPATCH_PROPERTYGET, {}, &windows);
  TraceLog(kHandOverTrace, 0, "%X->get_Windows = %X", TraceId(application),
           static_cast<unsigned>(hr));
  if (FAILED(hr)) return hr;
  // With addToRecent alone this gives 16 + 32 = 48, with create as well 112.
  const std::int32_t options = kOpenFileAsynchronous | (addToRecent ? kOpenFileRemember : 0) |
                               (create ? kOpenFileCreate : 0);
  // No wait: the window's face would wait on the running client's own
  // frame thread, which is the thread that serves this call and must go on
  // to open the database.
  IDispatch* window = nullptr;
  hr = ObjectMember(windows, kMemberOpenFile, DISPATCH_METHOD,
                    {TextArgument(full), LongArgument(options), TextArgument(""), TextArgument(""),
                     TextArgument(""), TextArgument(""), DoubleArgument(0.0)},
                    &window);
  TraceLog(kHandOverTrace, 0, "%x->OpenFile(%s) = %X", TraceId(windows), full.c_str(),
           static_cast<unsigned>(hr));
  windows->Release();
  // The open has already succeeded, so a window that does not activate leaves the result as it is.
  if (SUCCEEDED(hr)) {
    (void)Activate(window, true);
    window->Release();
  }
  return hr;
}

HRESULT OpenInClient(IDispatch* application, const std::string& path) {
  // HandOverToRunningClient passes its object on without testing whether ConnectByFrame succeeded,
  // so a null one is turned into a failure here.
  if (application == nullptr || path.empty()) return E_FAIL;
  const HRESULT hr = ActivateOrOpen(application, path);
  if (SUCCEEDED(hr)) return hr;
  // Reached after any failure above, not just for a database that is not open. The file goes into
  // the recent lists and is not to be created.
  return OpenThroughWindows(application, path, false, true);
}

int HandOverToRunningClient(engine::CommandLine& line, const std::string& workspace) {
  std::string named;
  // Just the presence of a workspace argument counts here; the name to connect to comes in as the
  // parameter.
  const bool hasWorkspace = WorkspaceArgument(line, &named);
  // The same line is read a second time, now for the databases.
  line.reset();
  std::vector<std::string> databases;
  for (std::string argument; NextDatabaseArgument(line, &argument);) databases.push_back(argument);

  ClientConnection client;
  if (!databases.empty() && !hasWorkspace) {
    // One path that fails makes the result 0, but the remaining paths are still tried.
    int result = 1;
    bool triedFrame = false;
    for (const std::string& path : databases) {
      ClientConnection database;
      // A database found in the table is activated in whichever client has it open, so the paths
      // of one line may lead to different clients.
      if (SUCCEEDED(FindOpenDatabase(&database, path))) {
        (void)ActivateDatabaseWindow(database.object());
        continue;
      }
      // The frame is tried at most once, at the first path not found in the table. If the first of
      // three paths is open and the others are not, the second makes the connection and the third
      // uses it again, even if it failed.
      if (!triedFrame) {
        triedFrame = true;
        (void)ConnectByFrame(&client);
      }
      if (FAILED(OpenInClient(client.object(), path))) result = 0;
    }
    // Skipped when every database was found in the table, because then no connection by frame was
    // made.
    if (client.connected()) (void)Activate(client.object(), false);
    return result;
  }
  // Reached when the line names a workspace or holds no databases. Nothing here starts a client,
  // so without a running one the result is 0.
  if (FAILED(ConnectToRunningClient(&client, workspace))) return 0;
  const bool activated = SUCCEEDED(Activate(client.object(), false));
  // With nothing to open, activating is the whole job and decides the result.
  if (databases.empty()) return activated ? 1 : 0;
  if (!activated) return 0;
  // From here on the result is 1 whatever the opens give, unlike in the branch above.
  for (const std::string& path : databases) (void)OpenInClient(client.object(), path);
  return 1;
}

}  // namespace norvane
