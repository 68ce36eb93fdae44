/*
 * Finds a dialog's template, the translated one first and the resource library's entry second, and
 * hands its bytes to the platform's modal or modeless call. The modal paths, runDialog and
 * showBox, hold a ProgressSuspension while that call blocks, which hides parts of the strip given
 * to SetStatusProgress and puts them back on return. Child and page dialogs go another way,
 * because their styles change as the template is loaded. Message boxes end in showBox, which ties
 * the help context stack to the life of the box.
 */
#include "Client/Program/Source/ui/DialogCreation.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

ModuleHandle g_testModule = nullptr;
ProgressDisplay* g_statusProgress = nullptr;

constexpr int kUiStringChars = 500;
constexpr int kBoxStringBytes = 600;
constexpr int kBoxTextBytes = 1000;

// The strip's Stop button (and, for dialogs, its bar) while a modal step
// is up; put back only when the strip is still at work afterwards.
class ProgressSuspension {
 public:
  // Without a strip at work nothing is hidden, and suspended_ stays false so that the destructor
  // does nothing either.
  explicit ProgressSuspension(bool bar) : bar_(bar) {
    ProgressDisplay* strip = g_statusProgress;
    if (strip == nullptr || strip->isActive() == 0) return;
    suspended_ = true;
    // The returned value is kept and handed back on the way out. When suspensions nest, the inner
    // one then saves and restores the hidden state, and the outer one brings the button back.
    cancelShown_ = strip->showCancel(0);
    if (bar_) barShown_ = strip->showBar(0);
  }
  ~ProgressSuspension() {
    // Reads the current strip again instead of keeping a pointer, since the strip may have been
    // replaced, cleared or finished while the dialog ran.
    ProgressDisplay* strip = g_statusProgress;
    if (!suspended_ || strip == nullptr || strip->isActive() == 0) return;
    strip->showCancel(cancelShown_);
    if (bar_) strip->showBar(barShown_);
  }
  // A copy would restore the strip a second time.
  ProgressSuspension(const ProgressSuspension&) = delete;
  ProgressSuspension& operator=(const ProgressSuspension&) = delete;

 private:
  bool bar_;
  bool suspended_ = false;
  int cancelShown_ = 0;
  int barShown_ = 0;
};

// The translated template of a dialog, or null when it has none.
const void* translatedTemplate(std::uint32_t dialogId, size_t* size) {
  // Null here sends the caller on to the untranslated resource entry.
  if (DialogHasTranslation(dialogId) == 0) return nullptr;
  return LoadDialogTemplate(dialogId, 0, 0, size);
}

const ResourceEntry* resourceTemplate(std::uint32_t dialogId) {
  ModuleHandle module = UiResourceModule();
  return module == nullptr ? nullptr
                           : module->find(kResourceDialog, static_cast<std::uint16_t>(dialogId));
}

// A page cannot stand as owner for a modal dialog without leaving the rest of its sheet enabled,
// so its parent takes its place.
WindowHandle ownerOutsidePage(WindowHandle owner) {
  return IsChildDialog(owner) ? GetParent(owner) : owner;
}

intptr_t runDialog(std::uint32_t dialogId, WindowHandle owner, DialogProc proc, LParam initParam) {
  size_t size = 0;
  const void* bytes = translatedTemplate(dialogId, &size);
  owner = ownerOutsidePage(owner);
  // Stays alive through each return below, so the strip comes back after a failed creation too.
  ProgressSuspension suspension(true);
  if (bytes != nullptr)
    return DialogBoxIndirect(bytes, size, owner, proc, initParam, UiResourceModule());
  const ResourceEntry* entry = resourceTemplate(dialogId);
  if (entry == nullptr) return -1;
  return DialogBoxIndirect(entry->bytes.data(), entry->bytes.size(), owner, proc, initParam,
                           UiResourceModule());
}

// The modeless counterpart of runDialog: it returns while the dialog is still up, so it neither
// suspends the strip nor swaps the owner.
WindowHandle createDialog(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                          LParam initParam) {
  size_t size = 0;
  const void* bytes = translatedTemplate(dialogId, &size);
  if (bytes != nullptr)
    return CreateDialogIndirect(bytes, size, owner, proc, initParam, UiResourceModule());
  const ResourceEntry* entry = resourceTemplate(dialogId);
  if (entry == nullptr) return 0;
  return CreateDialogIndirect(entry->bytes.data(), entry->bytes.size(), owner, proc, initParam,
                              UiResourceModule());
}

void helpCallback(HelpInfo* help) {
  // ShowContextHelp takes no argument, so the box's context is put on the stack just for this
  // call.
  PushHelpContext(static_cast<std::uint32_t>(help->contextId));
  ShowContextHelp();
  PopHelpContext();
}

int showBox(WindowHandle owner, std::uint32_t helpContext, std::u16string text,
            std::u16string caption, std::uint32_t style) {
  // No help is turned into the current context with the Help bit removed, so nothing is pushed
  // below and the box has no Help button.
  if (helpContext == kNoHelpContext) {
    helpContext = kCurrentHelpContext;
    style &= ~kMbHelp;
  }
  // Remembered in a flag so that the push and the pop stay in balance.
  const bool pushed = helpContext != kCurrentHelpContext;
  if (pushed) PushHelpContext(helpContext);
  int button = 0;
  {
    // Hides the Stop button but leaves the bar. The inner scope ends before the pop, so the strip
    // is back before the help context is.
    ProgressSuspension suspension(false);
    MessageBoxParams params;
    params.owner = owner;
    params.text = std::move(text);
    params.caption = std::move(caption);
    params.style = style;
    params.contextHelpId = helpContext;
    params.callback = helpCallback;
    button = MessageBoxIndirect(params);
  }
  if (pushed) PopHelpContext();
  return button;
}

}  // namespace

ModuleHandle UiResourceModule() {
  return g_testModule != nullptr ? g_testModule : NorvaneMessageInstance();
}

void SetUiResourceModuleForTests(ModuleHandle module) {
  g_testModule = module;
  // Templates cached from the former module must go, or the next dialog could still be built from
  // them.
  FreeDialogTemplateCache();
}

ProgressDisplay* CurrentStatusProgress() { return g_statusProgress; }
void SetStatusProgress(ProgressDisplay* strip) { g_statusProgress = strip; }

intptr_t UiDialogBox(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                     LParam initParam) {
  return runDialog(dialogId, owner, proc, initParam);
}

// Templates and texts are the same for both forms here: the wide calls
// differ only in the text types their callers pass.
intptr_t UiDialogBoxW(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                      LParam initParam) {
  return runDialog(dialogId, owner, proc, initParam);
}

WindowHandle UiCreateDialog(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                            LParam initParam) {
  return createDialog(dialogId, owner, proc, initParam);
}

WindowHandle UiCreateDialogW(std::uint32_t dialogId, WindowHandle owner, DialogProc proc,
                             LParam initParam) {
  return createDialog(dialogId, owner, proc, initParam);
}

WindowHandle UiCreateChildDialogW(std::uint32_t dialogId, WindowHandle parent, DialogProc proc,
                                  LParam initParam, std::uint32_t clear, std::uint32_t set) {
  size_t size = 0;
  // Loads through LoadDialogTemplate even for an untranslated dialog, since the style bits to
  // clear and set are applied there.
  const void* bytes = LoadDialogTemplate(dialogId, clear, set, &size);
  if (bytes == nullptr) return 0;
  return CreateDialogIndirect(bytes, size, parent, proc, initParam);
}

WindowHandle UiCreatePageDialogW(std::uint32_t dialogId, WindowHandle parent, DialogProc proc,
                                 LParam initParam) {
  // Keeps the low 16 bits of the id: 0x12345 becomes 0x2345.
  return UiCreateChildDialogW(dialogId & 0xFFFF, parent, proc, initParam, kPageStyleClear,
                              kPageStyleSet);
}

WindowHandle UiCreateChildDialogForOwnerW(std::uint32_t dialogId, WindowHandle owner,
                                          DialogProc proc, LParam initParam, std::uint32_t clear,
                                          std::uint32_t set) {
  return UiCreateChildDialogW(dialogId, ownerOutsidePage(owner), proc, initParam, clear, set);
}

int UiRegisterClass(const WindowClass& windowClass) { return RegisterWindowClass(windowClass); }

HRESULT LoadUiStringBstr(std::uint32_t stringId, BSTR* out) {
  // Zeroed and one unit longer than the limit, so the text is ended and an id without a string
  // gives an empty one.
  char16_t text[kUiStringChars + 1] = {};
  LoadUiStringW(stringId, text, kUiStringChars + 1);
  *out = SysAllocString(text);
  return 0;
}

void LoadUiSimpleString(SimpleString* out, std::uint32_t stringId) {
  char text[kUiStringChars + 1] = {};
  LoadUiString(stringId, text, kUiStringChars + 1);
  out->assign(text);
}

void LoadUiWideString(SimpleWString* out, std::uint32_t stringId) {
  char16_t text[kUiStringChars + 1] = {};
  LoadUiStringW(stringId, text, kUiStringChars + 1);
  out->assign(text);
}

int UiMessageBox(WindowHandle owner, std::uint32_t helpContext, std::uint32_t textId,
                 std::uint32_t captionId, std::uint32_t style, ...) {
  char format[kBoxStringBytes] = {};
  char caption[kBoxStringBytes] = {};
  char text[kBoxTextBytes] = {};
  // The loaded string is itself the printf format, so the arguments must match its conversions in
  // number, order and type, in translated strings too.
  LoadUiFormat(textId, format, kBoxStringBytes);
  LoadUiString(captionId, caption, kBoxStringBytes);
  va_list args;
  va_start(args, style);
  std::vsnprintf(text, sizeof text, format, args);  // cut at 999 bytes, always ended
  va_end(args);
  // Asks for the Help button here; showBox takes it away again for kNoHelpContext.
  return UiMessageBoxText(owner, helpContext, text, caption, style | kMbHelp);
}

int UiMessageBoxText(WindowHandle owner, std::uint32_t helpContext, const char* text,
                     const char* caption, std::uint32_t style) {
  return showBox(owner, helpContext, AnsiToUtf16Text(text != nullptr ? text : ""),
                 AnsiToUtf16Text(caption != nullptr ? caption : ""), style);
}

int UiMessageBoxW(WindowHandle owner, std::uint32_t helpContext, const char16_t* text,
                  const char16_t* caption, std::uint32_t style) {
  return showBox(owner, helpContext, text != nullptr ? text : u"",
                 caption != nullptr ? caption : u"", style);
}

// From here on, boxes raised by the client services pass through showBox as well, with its
// handling of strip and help context.
void InstallToolkitMessageBoxes() { InstallUiMessageBoxes(UiMessageBoxText, UiMessageBoxW); }

}  // namespace norvane
