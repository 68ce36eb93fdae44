/*
 * Gives scripts the application object by wrapping the frame thread's _Application. Most members
 * clear their output and go through PassOn or a Forward helper, which call the inner object;
 * dates, files, scraps and mail helpers are handled on the calling thread instead. Members that
 * touch files, secrets or other macros first ask CheckLevel and stop there when it refuses.
 * Results decided here mostly pass through ReportForScript, while those of the inner object come
 * back as they are, since it has set its own error information.
 */
#include "Client/Program/Source/scripting/MApplication.h"

#include <string>

#include "Client/Program/Source/scripting/ScrapStore.h"
#include "Client/Program/Source/scripting/WrapperFactory.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Client/Program/Source/services/files/Base64Files.h"
#include "Client/Program/Source/services/options/RegistryExport.h"
#include "Components/Qorv32/SharedPicture.h"
#include "Platform/com/Picture.h"

namespace norvane::scripting {
namespace {

WrapperClass g_applicationClass{automation::IID__Application};

// Null until SetEmailSenderMaker is called, and EmailSender answers E_NOTIMPL for that long. It is
// atomic because setting and reading may happen on different threads.
std::atomic<EmailSenderMaker> g_emailSenderMaker{nullptr};

// A member of the application forwarded: the frame-thread object has set
// its error information, which comes across with the call.
template <typename Call>
HRESULT PassOn(IUnknown* inner, Call call) {
  if (inner == nullptr) return E_UNEXPECTED;
  // A paused macro is held before the call, not after it. If the wait fails, the inner object is
  // never asked and the caller gets the wait's failure.
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  return call();
}

const char16_t* TextOrEmpty(BSTR text) { return text != nullptr ? text : u""; }

// Uses the BSTR's stored length, so embedded null characters survive: a BSTR of length 3 holding
// a, null, b gives three characters. A null BSTR has length 0 and gives an empty string.
std::u16string TextOf(BSTR text) { return std::u16string(TextOrEmpty(text), SysStringLen(text)); }

}  // namespace

void SetEmailSenderMaker(EmailSenderMaker maker) { g_emailSenderMaker = maker; }

MApplication::MApplication(_Application* inner) : ScriptWrapper(&g_applicationClass, inner) {}

// Takes over the caller's reference on inner whatever happens: when the allocation fails it is
// released here, so the caller must not release it again. The result is null in that case.
MApplication* MApplication::create(_Application* inner) {
  auto* made = new (std::nothrow) MApplication(inner);
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

// ---- the face itself.

HRESULT MApplication::get_Application(_Application** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  // The pointer handed out is the caller's to release, so it needs its own reference. The script
  // gets this wrapper back, not the inner object, and so stays behind the checks made here.
  AddRef();
  *pVal = face();
  return S_OK;
}

HRESULT MApplication::get_MacroMethods(_Application** pVal) { return get_Application(pVal); }

HRESULT MApplication::putS(_Application* p) { return takeFrameObject(p); }

// Scripts are refused here; get_Windows below uses the inner object's member of this name and
// supplies the macro context itself.
HRESULT MApplication::get_WindowsX(std::int32_t, Windows** pVal) { return Refuse(pVal); }

HRESULT MApplication::get_Windows(Windows** pVal) {
  // The calling macro's context goes along as an argument, because the inner object runs on
  // another thread and could not tell from its own thread which macro is asking.
  return ForwardObject(inner(), pVal, [&](Windows** raw) {
    return inner()->get_WindowsX(CallingMacroContext(), raw);
  });
}

// ---- forwarded.

#define NORVANE_MAPPLICATION_GET(Member, Type)                             \
  HRESULT MApplication::get_##Member(Type* pVal) {                         \
    if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared; \
    return PassOn(inner(), [&] { return inner()->get_##Member(pVal); });   \
  }
// A setter has no output to clear, so it consists of the forwarded call alone.
#define NORVANE_MAPPLICATION_PUT(Member, Type)                               \
  HRESULT MApplication::put_##Member(Type newValue) {                        \
    return PassOn(inner(), [&] { return inner()->put_##Member(newValue); }); \
  }
// Defines both directions. For example, Left with std::int32_t becomes get_Left(std::int32_t*) and
// put_Left(std::int32_t). Members listed below with the GET macro alone are read-only as far as
// these macros go.
#define NORVANE_MAPPLICATION_PROPERTY(Member, Type) \
  NORVANE_MAPPLICATION_GET(Member, Type)            \
  NORVANE_MAPPLICATION_PUT(Member, Type)
NORVANE_MAPPLICATION_PROPERTY(Visible, VARIANT_BOOL)
NORVANE_MAPPLICATION_PROPERTY(WindowState, std::int16_t)
NORVANE_MAPPLICATION_PROPERTY(Left, std::int32_t)
NORVANE_MAPPLICATION_PROPERTY(Top, std::int32_t)
NORVANE_MAPPLICATION_PROPERTY(Width, std::int32_t)
NORVANE_MAPPLICATION_PROPERTY(Height, std::int32_t)
NORVANE_MAPPLICATION_GET(Context, std::int16_t)
NORVANE_MAPPLICATION_PROPERTY(ClipboardText, BSTR)
NORVANE_MAPPLICATION_GET(Name, BSTR)
NORVANE_MAPPLICATION_PROPERTY(Caption, BSTR)
NORVANE_MAPPLICATION_GET(Version, BSTR)
NORVANE_MAPPLICATION_GET(Build, BSTR)
NORVANE_MAPPLICATION_GET(BuildNumber, std::int32_t)
NORVANE_MAPPLICATION_GET(MachineName, BSTR)
NORVANE_MAPPLICATION_GET(Workspace, BSTR)
#undef NORVANE_MAPPLICATION_PROPERTY
#undef NORVANE_MAPPLICATION_PUT
#undef NORVANE_MAPPLICATION_GET

HRESULT MApplication::Activate() {
  return Forward(inner(), [&] { return inner()->Activate(); });
}

HRESULT MApplication::get_ActiveWindow(Window** pVal) {
  return ForwardObject(inner(), pVal, [&](Window** raw) { return inner()->get_ActiveWindow(raw); });
}

HRESULT MApplication::get_Databases(Databases** pVal) {
  return ForwardObject(inner(), pVal, [&](Databases** raw) { return inner()->get_Databases(raw); });
}

HRESULT MApplication::get_HistoryWindow(HistoryWindow** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](HistoryWindow** raw) { return inner()->get_HistoryWindow(raw); });
}

HRESULT MApplication::pause(BSTR pText, std::int32_t pMacroContext) {
  // The context is the one the caller passes, not CallingMacroContext(), unlike in Play and
  // PlayText.
  return PassOn(inner(), [&] { return inner()->pause(pText, pMacroContext); });
}

HRESULT MApplication::detach(BSTR pText, std::int32_t pMacroContext) {
  return PassOn(inner(), [&] { return inner()->detach(pText, pMacroContext); });
}

HRESULT MApplication::performPlay(BSTR pText, std::int16_t location, std::int32_t pMacroContext,
                                  std::int32_t evid, INorvaneWaitForSTA** pRet) {
  // A null pRet is tolerated here and passed on, whereas most other members end the call when
  // ClearOut does not answer S_OK.
  if (pRet != nullptr) *pRet = nullptr;
  return PassOn(inner(),
                [&] { return inner()->performPlay(pText, location, pMacroContext, evid, pRet); });
}

HRESULT MApplication::RunOrLaunch(BSTR Cmd, BSTR parms, std::int32_t options, VARIANT_BOOL bWait) {
  return PassOn(inner(), [&] { return inner()->RunOrLaunch(Cmd, parms, options, bWait); });
}

HRESULT MApplication::get_Secret(BSTR Index, BSTR* pVal) {
  // The output is cleared before the level is checked, so a refused macro finds an empty result
  // and not an old value.
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  return PassOn(inner(), [&] { return inner()->get_Secret(Index, pVal); });
}

HRESULT MApplication::put_Secret(BSTR Index, BSTR newValue) {
  // Writing needs the same level as reading, and the check comes before the inner object hears of
  // the request.
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  return PassOn(inner(), [&] { return inner()->put_Secret(Index, newValue); });
}

HRESULT MApplication::ExecuteDDECommand(BSTR Application_, BSTR topic, BSTR Command,
                                        std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return PassOn(inner(),
                [&] { return inner()->ExecuteDDECommand(Application_, topic, Command, pRet); });
}

// One body serves the three file dialogs, which differ only in the inner member called.
// GetOpenFilenames, too, returns its answer in a single BSTR.
#define NORVANE_MAPPLICATION_FILENAMES(Member)                                                \
  HRESULT MApplication::Member(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options, \
                               BSTR* pRet) {                                                  \
    if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;                    \
    return PassOn(inner(),                                                                    \
                  [&] { return inner()->Member(Filetypes, Folder, Title, options, pRet); });  \
  }
NORVANE_MAPPLICATION_FILENAMES(GetOpenFilename)
NORVANE_MAPPLICATION_FILENAMES(GetOpenFilenames)
NORVANE_MAPPLICATION_FILENAMES(GetSaveFilename)
#undef NORVANE_MAPPLICATION_FILENAMES

// The store is the process's own: the frame thread is not asked.
HRESULT MApplication::get_Scrap(std::int32_t Index, VARIANT* pVal) {
  return ReportForScript(GetScrap(Index, pVal));
}

HRESULT MApplication::put_Scrap(std::int32_t Index, VARIANT newValue) {
  return ReportForScript(LetScrap(Index, newValue));
}

// A script's Set assignment arrives here with an object pointer; a plain assignment goes to
// put_Scrap with a VARIANT.
HRESULT MApplication::putref_Scrap(std::int32_t Index, IDispatch* newValue) {
  return ReportForScript(SetScrap(Index, newValue));
}

HRESULT MApplication::get_hWnd(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  // The null check is repeated here because this member bypasses PassOn. It therefore does not
  // wait while the macro is paused.
  if (inner() == nullptr) return E_UNEXPECTED;
  return inner()->get_hWnd(pVal);
}

// A picture reaches the frame thread as a shared picture, which travels by
// value.
HRESULT MApplication::put_Picture(IDispatch* newValue) {
  // Nothing is not accepted as a picture, so this property cannot be used to remove one.
  if (newValue == nullptr) return ReportForScript(DISP_E_TYPEMISMATCH);
  automation::SharedPicture* shared = nullptr;
  // An object that is already a shared picture is forwarded as it is, without making a copy. The
  // reference from QueryInterface is given back after the call, whether or not that succeeded.
  if (SUCCEEDED(newValue->QueryInterface(automation::IID_SharedPicture,
                                         reinterpret_cast<void**>(&shared))) &&
      shared != nullptr) {
    const HRESULT hr = PassOn(inner(), [&] { return inner()->put_Picture(shared); });
    shared->Release();
    return hr;
  }
  IPictureDisp* picture = nullptr;
  if (FAILED(newValue->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(&picture))) ||
      picture == nullptr) {
    return ReportForScript(DISP_E_TYPEMISMATCH);
  }
  // Any other picture is put into a new in-process shared picture. Each following step runs only
  // if the one before it succeeded, and hr keeps the first failure.
  HRESULT hr = CoCreateInstance(qorv32::CLSID_SharedPicture, nullptr, CLSCTX_INPROC_SERVER,
                                automation::IID_SharedPicture, reinterpret_cast<void**>(&shared));
  // Success without an object becomes a failure, so that the next step does not call through null.
  if (SUCCEEDED(hr) && shared == nullptr) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = shared->put_Picture(picture);
  if (SUCCEEDED(hr)) hr = PassOn(inner(), [&] { return inner()->put_Picture(shared); });
  // Reached on success and failure alike: shared may be null if it could not be created, but
  // picture was checked above.
  if (shared != nullptr) shared->Release();
  picture->Release();
  return hr;
}

// ---- on the calling thread.

HRESULT MApplication::DateFromNorvane(BSTR Text, std::int16_t Century, DATE* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  // The norvane:: qualifier is needed: inside this member the bare name would find the member
  // itself and not the free function.
  return ReportForScript(norvane::DateFromNorvane(Text, Century, pRet));
}

HRESULT MApplication::DateToNorvane(DATE Date, BSTR format, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return ReportForScript(norvane::DateToNorvane(Date, format, pRet));
}

HRESULT MApplication::SaveRegistryOptions(BSTR filename) {
  // It writes a file wherever it is told.
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  return ReportForScript(norvane::SaveRegistryOptions(TextOrEmpty(filename)));
}

HRESULT MApplication::ReadFileIntoBase64(BSTR filename, std::int32_t options, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  // The file is opened with the program's rights, so the level must be checked before anything is
  // read.
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  return ReportForScript(norvane::ReadFileIntoBase64(TextOrEmpty(filename),
                                                     static_cast<std::uint32_t>(options), pRet));
}

HRESULT MApplication::WriteFileFromBase64(BSTR filename, BSTR Base64) {
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  // A null file name is passed as empty text, but Base64 goes on unchanged, null included.
  return ReportForScript(norvane::WriteFileFromBase64(TextOrEmpty(filename), Base64, true));
}

HRESULT MApplication::EmailNameAndAddress(BSTR Name, BSTR Address, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  const std::u16string text = Scripting().emailNameAndAddress(TextOf(Name), TextOf(Address));
  *pRet = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // SysAllocStringLen gives a non-null BSTR even for empty text, so null here can only mean that
  // memory ran out.
  return *pRet != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MApplication::EmailSender(BSTR FromAddress, BSTR SMTPServer, BSTR UserName, BSTR password,
                                  automation::EmailSender** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  // Loaded once into a local, so the pointer that is tested is also the one called, even if
  // another thread sets a new maker in between.
  EmailSenderMaker maker = g_emailSenderMaker.load();
  if (maker == nullptr) return ReportForScript(E_NOTIMPL);
  return ReportForScript(maker(FromAddress, SMTPServer, UserName, password, pRet));
}

// The retrieving and storage objects are not built yet.
HRESULT MApplication::EmailRetriever(BSTR, BSTR, BSTR, automation::EmailRetriever** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return ReportForScript(E_NOTIMPL);
}

HRESULT MApplication::RetrievedEmail(BSTR, automation::RetrievedEmail** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return E_NOTIMPL;
}

HRESULT MApplication::AmazonS3(BSTR, BSTR, BSTR, automation::AmazonS3** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  // The level comes first, so a macro without it gets the level's refusal and only one that has it
  // sees E_NOTIMPL.
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  return ReportForScript(E_NOTIMPL);
}

// ---- playing another macro, waited for here.

HRESULT MApplication::Play(BSTR Macro, std::int16_t location) {
  if (HRESULT level = CheckLevel(kLevelPlay); level != S_OK) return ReportForScript(level);
  // performPlay receives the evid that RunAsync supplies and hands back a waiter through the
  // second argument. The calling macro's context is passed so that the inner object knows who is
  // playing.
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performPlay(Macro, location, CallingMacroContext(), evid, waiter);
  });
}

HRESULT MApplication::PlayText(BSTR MacroText) {
  if (HRESULT level = CheckLevel(kLevelPlay); level != S_OK) return ReportForScript(level);
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    // Same inner call as Play, with the macro's text in place of its name and -1 as the location.
    // Play called with the same string and location -1 therefore makes an identical request.
    return inner()->performPlay(MacroText, -1, CallingMacroContext(), evid, waiter);
  });
}

IClassFactory* MakeApplicationFactory() { return WrapperFactory<MApplication>::make(); }

}  // namespace norvane::scripting
