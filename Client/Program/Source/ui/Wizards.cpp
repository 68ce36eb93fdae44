/*
 * Runs lists of page objects as modal property sheets, either as a wizard or as a tabbed sheet.
 * Pages link themselves into their owner when constructed, so they must exist before run() and the
 * owner must outlive them. run() turns the list into an array of descriptions that carry the page
 * objects; each dialog procedure takes its object from there at kMsgInitDialog, keeps it in the
 * window's user slot and hands later messages to it. Calls from a page back to the sheet are
 * posted to the page window's parent.
 */
#include "Client/Program/Source/ui/Wizards.h"

#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kWizardFlags =
    kPshPropSheetPage | kPshWizard | kPshNoApplyNow | kPshUseCallback;
constexpr std::uint32_t kPropSheetFlags = kPshPropSheetPage | kPshNoApplyNow | kPshUseCallback;

// A dialog procedure's return value only says that the message was handled; the sheet reads its
// answer to a notification from kDwlpMsgResult.
intptr_t setResult(WindowHandle window, LResult result) {
  SetWindowLongPtr(window, kDwlpMsgResult, result);
  return 1;
}

int sheetCallback(WindowHandle, int, LParam) { return 0; }

// A nonzero help id is also the string id of the page's title. With 0 the flag stays off and the
// title is the template's caption.
PropSheetPage pageDescription(std::uint32_t dialogId, std::uint32_t helpId, DialogProc proc,
                              void* page) {
  PropSheetPage d;
  d.size = 40;
  d.flags = helpId != 0 ? kPspUseTitle : 0;
  d.instance = UiResourceModule();
  d.templateRef = dialogId;
  d.titleId = helpId;
  d.proc = proc;
  d.lParam = reinterpret_cast<LParam>(page);
  return d;
}

// Steps 1 to 7 of running either kind: the descriptions in list order, the
// start found from the last towards the first, every template made an
// in-memory one, and the sheet run modally.
intptr_t runSheet(WindowHandle parent, std::uint32_t captionId, std::uint32_t startDialogId,
                  PropSheetPage* descriptions, int count, std::uint32_t flags) {
  SimpleString caption;
  LoadUiSimpleString(&caption, captionId);
  std::u16string captionText = AnsiToUtf16Text(caption.c_str());
  // Must come before the next loop, which overwrites the dialog ids in templateRef with addresses.
  // Only the low 16 bits of the start id count; start stays -1 when no page matches.
  int start = -1;
  for (int i = count - 1; i >= 0; --i) {
    if (descriptions[i].templateRef == (startDialogId & 0xFFFF)) {
      start = i;
      break;
    }
  }
  // From here on templateRef holds the address of a template, not a dialog id, which is why
  // Wizard::pageReference() has to map ids. The flag test keeps an address from being taken for an
  // id and loaded again.
  for (int i = 0; i < count; ++i) {
    PropSheetPage& d = descriptions[i];
    if ((d.flags & kPspDlgIndirect) != 0) continue;
    d.flags |= kPspDlgIndirect;
    size_t size = 0;
    d.templateRef = reinterpret_cast<uintptr_t>(
        LoadDialogTemplate(static_cast<std::uint32_t>(d.templateRef), 0, 0, &size));
    d.templateSize = size;
  }
  // The header only points to the caption and the descriptions; both live until PropertySheet
  // returns, which for a modal sheet is after it has closed.
  PropSheetHeader header;
  header.size = 40;
  header.flags = flags;
  header.instance = UiResourceModule();
  header.caption = captionText.c_str();
  header.pageCount = static_cast<std::uint32_t>(count);
  header.startPage = start;
  header.pages = descriptions;
  header.callback = sheetCallback;
  header.parent = parent;
  return PropertySheet(header);
}

void pageHelp(std::uint32_t helpId) {
  PushHelpContext(helpId);
  ShowContextHelp();
  PopHelpContext();
}

// Finish, Next and Back are answered here and don't reach the page's dialogProc. Everything else,
// kMsgInitDialog included, is passed on to it after the common handling.
intptr_t wizardPageHandling(WizardPage* page, WindowHandle window, std::uint32_t message,
                            WParam wParam, LParam lParam) {
  if (message == kMsgNotify) {
    const auto* notify = reinterpret_cast<const PropSheetNotify*>(lParam);
    switch (notify->header.code) {
      case kPsnWizFinish:
        // A nonzero answer keeps the wizard open, so the -1 of Wizard::finish() refuses to finish.
        return setResult(window, page->finish());
      case kPsnWizNext:
        // The page answers with a dialog id, but the sheet knows its in-memory pages by template
        // address, hence the mapping. An answer of -1 stays on the page.
        return setResult(window, page->wizard->pageReference(page->next()));
      case kPsnWizBack:
        return setResult(window, page->wizard->pageReference(page->back()));
      case kPsnHelp:
        page->help();
        break;
      case kPsnSetActive:
        // Posted, so that the sheet sets its buttons after it has dealt with this notification.
        // The mask is taken before onSetActive(); a page that changes its state there must call
        // updateButtons() itself.
        PostLocalMessage(notify->header.from, kPsmSetWizButtons, 0,
                         static_cast<LParam>(page->buttonMask()));
        page->onSetActive();
        if (page->helpId != 0) SetHelpContext(page->helpId);
        break;
      default:
        break;
    }
  } else if (message == kMsgInitDialog) {
    page->window = window;
    ApplyDialogFont(window);
  } else if (message == WizardFocusMessage()) {
    auto focus = static_cast<WindowHandle>(lParam);
    const bool edit = IsEditControl(focus);
    // Moving the focus to an edit control this way selects all its text, so the selection is read
    // first and restored by a message posted after the move. A selection from 3 to 7 comes as
    // 0x00070003: low word 3, high word 7.
    LResult selection = edit ? SendMessage(focus, kEmGetSel, 0, 0) : 0;
    SetFocus(window);
    if (focus != 0) {
      PostLocalMessage(window, kMsgNextDlgCtl, focus, 1);
      if (edit) {
        PostLocalMessage(focus, kEmSetSel, LowWord(static_cast<uintptr_t>(selection)),
                         static_cast<LParam>(HighWord(static_cast<uintptr_t>(selection))));
      }
    }
  }
  return page->dialogProc(window, message, wParam, lParam);
}

// At kMsgInitDialog lParam points to the page's description, whose own lParam is the WizardPage.
// Messages that come earlier, or after the page object has gone, find a null slot and are left to
// the default handling.
intptr_t wizardPageProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    const auto* description = reinterpret_cast<const PropSheetPage*>(lParam);
    SetWindowLongPtr(window, kDwlpUser, description != nullptr ? description->lParam : 0);
  }
  auto* page = reinterpret_cast<WizardPage*>(GetWindowLongPtr(window, kDwlpUser));
  return page != nullptr ? wizardPageHandling(page, window, message, wParam, lParam) : 0;
}

// Unlike a wizard page, kMsgInitDialog ends here with the result of onInitDialog() and does not
// reach dialogProc.
intptr_t propPageHandling(PropPage* page, WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  switch (message) {
    case kMsgShowWindow:
      if (wParam != 0) {
        page->onShow();
      } else {
        page->onHide();
      }
      break;
    case kMsgNotify: {
      const auto* notify = reinterpret_cast<const PropSheetNotify*>(lParam);
      if (notify->header.code == kPsnHelp) {
        page->help();
      } else if (notify->header.code == kPsnApply) {
        // A refused apply() must be answered at once, as this result keeps the sheet open at the
        // page. An accepted one goes on to dialogProc like other notifications.
        if (!page->apply()) return setResult(window, kPsnRetInvalid);
      } else if (notify->header.code == kPsnSetActive) {
        page->onSetActive();
        if (page->helpId != 0) SetHelpContext(page->helpId);
      }
      break;
    }
    case kMsgInitDialog:
      page->window = window;
      ApplyDialogFont(window);
      return page->onInitDialog();
    default:
      break;
  }
  return page->dialogProc(window, message, wParam, lParam);
}

intptr_t propPageProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    const auto* description = reinterpret_cast<const PropSheetPage*>(lParam);
    SetWindowLongPtr(window, kDwlpUser, description != nullptr ? description->lParam : 0);
  }
  auto* page = reinterpret_cast<PropPage*>(GetWindowLongPtr(window, kDwlpUser));
  return page != nullptr ? propPageHandling(page, window, message, wParam, lParam) : 0;
}

// Posted, not sent, so the caller finishes its work before the sheet acts. Without a page window
// nothing happens.
void postToSheet(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (page != 0) PostLocalMessage(GetParent(page), message, wParam, lParam);
}

// Detaches a page object that is being destroyed while its window may live on, so the page
// procedure no longer calls into it. The slot is compared first because the handle may by now
// belong to another window.
void clearPageWindow(WindowHandle window, const void* object) {
  if (window != 0 && IsWindow(window) &&
      GetWindowLongPtr(window, kDwlpUser) == reinterpret_cast<intptr_t>(object)) {
    SetWindowLongPtr(window, kDwlpUser, 0);
  }
}

// The plain list walks both kinds of page list share.
template <typename Page>
void unlinkPage(Page** head, Page* page) {
  // link is the address of the head or of a predecessor's nextInList, so removing the first page
  // needs no case of its own. A page that is not in the list changes nothing.
  for (Page** link = head; *link != nullptr; link = &(*link)->nextInList) {
    if (*link == page) {
      *link = page->nextInList;
      return;
    }
  }
}

template <typename Page>
Page* findInList(Page* head, std::uint32_t dialogId) {
  for (Page* page = head; page != nullptr; page = page->nextInList) {
    if (page->dialogId == dialogId) return page;
  }
  return nullptr;
}

template <typename Page>
int countList(const Page* head) {
  int count = 0;
  for (const Page* page = head; page != nullptr; page = page->nextInList) ++count;
  return count;
}

}  // namespace

// Registered once by name, which gives a number that cannot clash with the pages' own messages.
std::uint32_t WizardFocusMessage() {
  static const std::uint32_t message = RegisterWindowMessage("QVX1912");
  return message;
}

intptr_t Wizard::finish(WizardPage*) { return -1; }

// Returns 0 without showing a sheet when there are no pages or no memory for the descriptions.
intptr_t Wizard::run(WindowHandle parent, std::uint32_t captionId, std::uint32_t startDialogId) {
  const int count = pageCount();
  if (count == 0) return 0;
  // A member, unlike in PropSheet::run(), because pageReference() searches the array while the
  // wizard is running. It is reset afterwards, so that no lookup reaches freed memory.
  descriptions = static_cast<PropSheetPage*>(
      PrivateHeapAlloc(sizeof(PropSheetPage) * static_cast<size_t>(count)));
  if (descriptions == nullptr) return 0;
  descriptionCount = count;
  int i = 0;
  for (WizardPage* page = firstPage; page != nullptr; page = page->nextInList) {
    descriptions[i++] = pageDescription(page->dialogId, page->helpId, wizardPageProc, page);
  }
  intptr_t result = runSheet(parent, captionId, startDialogId, descriptions, count, kWizardFlags);
  PrivateHeapFree(descriptions);
  descriptions = nullptr;
  descriptionCount = 0;
  return result;
}

// All page windows have the same sheet as parent, so one press through the first page that has a
// window is enough.
void Wizard::cancel() {
  for (WizardPage* page = firstPage; page != nullptr; page = page->nextInList) {
    if (page->window != 0) {
      page->pressCancel();
      return;
    }
  }
}

WizardPage* Wizard::findPage(std::uint32_t dialogId) const {
  return findInList(firstPage, dialogId);
}

int Wizard::pageCount() const { return countList(firstPage); }

// Turns a dialog id into what the sheet knows the page by: the template address that runSheet()
// stored. -1 (stay) and 0 (the sheet's own order) are answers, not ids, and pass through, as does
// an id that no description has.
LParam Wizard::pageReference(int dialogId) const {
  if (dialogId == -1 || dialogId == 0) return dialogId;
  for (int i = 0; i < descriptionCount; ++i) {
    auto* page = reinterpret_cast<WizardPage*>(descriptions[i].lParam);
    if (page != nullptr && page->dialogId == static_cast<std::uint32_t>(dialogId)) {
      return static_cast<LParam>(descriptions[i].templateRef);
    }
  }
  return dialogId;
}

WizardPage::WizardPage(Wizard* owner, std::uint32_t id, std::uint32_t help)
    : wizard(owner), dialogId(id), helpId(help) {
  description = pageDescription(id, help, nullptr, this);
  // Linked at the head, so pages constructed as A, B, C stand in the sheet as C, B, A. This order
  // counts only where nextPageId() or previousPageId() returns 0 instead of naming a page.
  nextInList = wizard->firstPage;
  wizard->firstPage = this;
  WizardFocusMessage();
}

WizardPage::~WizardPage() {
  clearPageWindow(window, this);
  unlinkPage(&wizard->firstPage, this);
  PrivateHeapFree(buffer);
}

void WizardPage::help() { pageHelp(helpId); }

intptr_t WizardPage::finish() { return wizard->finish(this); }

// validate() runs only when there is a page to go to; a failure gives -1, which keeps the current
// page. back() does not validate, so an incomplete page can be left backwards.
int WizardPage::next() {
  const int id = nextPageId();
  return id >= 0 && validate() ? id : -1;
}

int WizardPage::back() {
  const int id = previousPageId();
  return id < 0 ? -1 : id;
}

// Next and Finish exclude each other: a next page id of -1 marks the last page. There, with
// canFinish() false and a previous page, the mask is kPswizbDisabledFinish | kPswizbBack.
std::uint32_t WizardPage::buttonMask() {
  std::uint32_t mask = 0;
  if (nextPageId() == -1) {
    mask = canFinish() ? kPswizbFinish : kPswizbDisabledFinish;
  } else {
    mask = kPswizbNext;
  }
  if (previousPageId() != -1) mask |= kPswizbBack;
  return mask;
}

void WizardPage::updateButtons() {
  // Read before anything is posted, since changing the buttons can move the focus. The focus
  // message is posted second and so is handled after the buttons are set.
  const WindowHandle focus = GetFocus();
  postToSheet(window, kPsmSetWizButtons, 0, static_cast<LParam>(buttonMask()));
  if (window != 0) PostLocalMessage(window, WizardFocusMessage(), 0, static_cast<LParam>(focus));
}

// value is posted as given, without going through pageReference().
void WizardPage::selectPage(LParam value) { postToSheet(window, kPsmSetCurSelId, 0, value); }
void WizardPage::pressNext() { postToSheet(window, kPsmPressButton, kPsbtnNext, 0); }
void WizardPage::pressFinish() { postToSheet(window, kPsmPressButton, kPsbtnFinish, 0); }
void WizardPage::pressCancel() { postToSheet(window, kPsmPressButton, kPsbtnCancel, 0); }

intptr_t PropSheet::run(WindowHandle parent, std::uint32_t captionId, std::uint32_t startDialogId) {
  const int count = pageCount();
  if (count == 0) return 0;
  // A local array is enough: the pages of a tabbed sheet are not looked up by id while it runs.
  auto* descriptions = static_cast<PropSheetPage*>(
      PrivateHeapAlloc(sizeof(PropSheetPage) * static_cast<size_t>(count)));
  if (descriptions == nullptr) return 0;
  int i = 0;
  for (PropPage* page = firstPage; page != nullptr; page = page->nextInList) {
    descriptions[i++] = pageDescription(page->dialogId, page->helpId, propPageProc, page);
  }
  intptr_t result =
      runSheet(parent, captionId, startDialogId, descriptions, count, kPropSheetFlags);
  PrivateHeapFree(descriptions);
  return result;
}

PropPage* PropSheet::findPage(std::uint32_t dialogId) const {
  return findInList(firstPage, dialogId);
}

int PropSheet::pageCount() const { return countList(firstPage); }

PropPage::PropPage(PropSheet* owner, std::uint32_t id, std::uint32_t help)
    : sheet(owner), dialogId(id), helpId(help) {
  description = pageDescription(id, help, nullptr, this);
  // Appended at the tail, unlike WizardPage, so the tabs appear in the order of construction.
  PropPage** link = &sheet->firstPage;
  while (*link != nullptr) link = &(*link)->nextInList;
  *link = this;
  WizardFocusMessage();
}

PropPage::~PropPage() {
  clearPageWindow(window, this);
  unlinkPage(&sheet->firstPage, this);
  PrivateHeapFree(buffer);
}

void PropPage::help() { pageHelp(helpId); }

void PropPage::pressCancel() { postToSheet(window, kPsmPressButton, kPsbtnCancel, 0); }

}  // namespace norvane
