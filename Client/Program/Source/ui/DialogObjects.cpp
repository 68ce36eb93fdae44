/*
 * Routes window messages to C++ objects. Three static procedures, for dialog objects, embedded
 * pages and modal dialogs, each look up their object in the window's DWL_USER slot and hand the
 * message to its virtual methods. The creating functions pass the object's address, or for a page
 * a description holding it, as the creation parameter, which the procedure stores at
 * WM_INITDIALOG. The objects are borrowed and nothing here deletes them.
 */
#include "Client/Program/Source/ui/DialogObjects.h"

#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Windows keeps the low four bits of a WM_SYSCOMMAND wParam for itself, so they are masked off
// before the compare: 0xF182 & 0xFFF0 gives 0xF180.
constexpr WParam kScContextHelp = 0xF180;

template <typename Object>
Object* objectOf(WindowHandle window) {
  return reinterpret_cast<Object*>(GetWindowLongPtr(window, kDwlpUser));
}

// A dialog procedure's return value only tells whether the message was handled. The answer to a
// notification goes through DWL_MSGRESULT, followed by a nonzero return.
intptr_t setResult(WindowHandle window, LResult result) {
  SetWindowLongPtr(window, kDwlpMsgResult, result);
  return 1;
}

intptr_t commonDialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  if (message == kMsgHelp || (message == kMsgSysCommand && (wParam & 0xFFF0) == kScContextHelp)) {
    ShowContextHelp();
    return 1;
  }
  if (message == kMsgInitDialog) {
    auto* object = reinterpret_cast<DialogObject*>(lParam);
    if (object != nullptr) object->window = window;
    SetWindowLongPtr(window, kDwlpUser, lParam);
    ApplyDialogFont(window);
  }
  // WM_INITDIALOG comes through here too, with the slot and object->window already set, so the
  // object's own handler can use both.
  DialogObject* object = objectOf<DialogObject>(window);
  return object != nullptr ? object->dialogProc(window, message, wParam, lParam) : 0;
}

intptr_t embeddedPageProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  EmbeddedPage* page = objectOf<EmbeddedPage>(window);
  if (message == kMsgInitDialog) {
    const auto* description = reinterpret_cast<const PropSheetPage*>(lParam);
    page = description != nullptr ? reinterpret_cast<EmbeddedPage*>(description->lParam) : nullptr;
    SetWindowLongPtr(window, kDwlpUser, reinterpret_cast<intptr_t>(page));
    if (page == nullptr) return 0;
    page->window = window;
    ApplyDialogFont(window);
    // The page gets its own address as lParam instead of the description, which is a local of
    // EmbedPage and gone once that returns.
    return page->dialogProc(window, message, wParam, reinterpret_cast<LParam>(page));
  }
  if (page == nullptr) return 0;
  if (message == kMsgNotify) {
    const auto* notify = reinterpret_cast<const PropSheetNotify*>(lParam);
    // PSN_APPLY carries a nonzero lParam when the sheet closes with OK and zero for the Apply
    // button. Only the first asks apply(); the second goes on to dialogProc.
    if (notify->header.code == kPsnApply && notify->lParam != 0) {
      return setResult(window, page->apply() ? kPsnRetNoError : kPsnRetInvalid);
    }
    if (notify->header.code == kPsnSetActive) page->onSetActive();
  }
  return page->dialogProc(window, message, wParam, lParam);
}

intptr_t modalDialogProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (HandleHelpMessage(message, wParam)) return 1;
  UiModalDialog* dialog = objectOf<UiModalDialog>(window);
  if (message == kMsgInitDialog) {
    dialog = reinterpret_cast<UiModalDialog*>(lParam);
    SetWindowLongPtr(window, kDwlpUser, lParam);
    if (dialog == nullptr) return 0;
    dialog->window = window;
    // Pushed only once an object is attached, and popped at WM_DESTROY under the same condition,
    // so the two stay paired.
    PushHelpContext(dialog->dialogId);
    return dialog->onInitDialog();
  }
  if (dialog == nullptr) return 0;
  if (message == kMsgDestroy) {
    PopHelpContext();
    return dialog->dialogProc(message, wParam, lParam);
  }
  // BN_CLICKED is 0, so the IDOK and IDCANCEL commands the dialog manager sends for Enter and Esc
  // pass this test as well.
  if (message == kMsgCommand && HighWord(wParam) == kBnClicked) {
    if (LowWord(wParam) == kIdOk) {
      dialog->onOK();
      return 1;
    }
    if (LowWord(wParam) == kIdCancel) {
      dialog->onCancel();
      return 1;
    }
  }
  return dialog->dialogProc(message, wParam, lParam);
}

}  // namespace

intptr_t DialogObject::dialogProc(WindowHandle, std::uint32_t, WParam, LParam) { return 0; }

void DialogObject::initBase() {
  window = 0;
  placement = Rect{};
}

intptr_t DoModalDialogObject(std::uint32_t dialogId, WindowHandle owner, DialogObject* object) {
  return UiDialogBox(dialogId, owner, commonDialogProc, reinterpret_cast<LParam>(object));
}

intptr_t DoModalDialogObjectW(std::uint32_t dialogId, WindowHandle owner, DialogObject* object) {
  return UiDialogBoxW(dialogId, owner, commonDialogProc, reinterpret_cast<LParam>(object));
}

WindowHandle CreateDialogObject(std::uint32_t dialogId, WindowHandle owner, DialogObject* object) {
  // A child window cannot own another window, so ownership moves one level up to its parent.
  if (IsChildDialog(owner)) owner = GetParent(owner);
  return UiCreateDialog(dialogId, owner, commonDialogProc, reinterpret_cast<LParam>(object));
}

WindowHandle CreateDialogObjectW(std::uint32_t dialogId, WindowHandle owner, DialogObject* object) {
  if (IsChildDialog(owner)) owner = GetParent(owner);
  return UiCreateDialogW(dialogId, owner, commonDialogProc, reinterpret_cast<LParam>(object));
}

WindowHandle CreateChildDialogObject(std::uint32_t dialogId, WindowHandle parent,
                                     DialogObject* object) {
  return UiCreatePageDialogW(dialogId, parent, commonDialogProc, reinterpret_cast<LParam>(object));
}

bool HandleHelpMessage(std::uint32_t message, WParam wParam) {
  if (message != kMsgHelp && !(message == kMsgSysCommand && (wParam & 0xFFF0) == kScContextHelp)) {
    return false;
  }
  ShowContextHelp();
  return true;
}

WindowHandle EmbedPage(EmbeddedPage* page, std::uint32_t dialogId, WindowHandle parent) {
  PropSheetPage description;
  description.templateRef = dialogId;
  description.lParam = reinterpret_cast<LParam>(page);
  return UiCreatePageDialogW(dialogId, parent, embeddedPageProc,
                             reinterpret_cast<LParam>(&description));
}

UiModalDialog::UiModalDialog(std::uint32_t id, WindowHandle ownerWindow)
    : flags(0), dialogId(id), owner(ownerWindow != 0 ? ownerWindow : GetFrameMainWindow()) {}

bool UiModalDialog::run() {
  // onOK has to end the dialog with IDOK for this to be true; any other result, such as the 0 from
  // onCancel, gives false.
  return UiDialogBox(dialogId, owner, modalDialogProc, reinterpret_cast<LParam>(this)) == kIdOk;
}

bool UiModalDialog::runW() {
  return UiDialogBoxW(dialogId, owner, modalDialogProc, reinterpret_cast<LParam>(this)) == kIdOk;
}

void UiModalDialog::onCancel() { EndDialog(window, 0); }

}  // namespace norvane
