#pragma once
// Property sheets: a modal window of pages, each a child dialog made from
// a template (a resource of the header's module, or template bytes in
// memory), either tabbed (OK, Cancel, Apply, Help) or as a wizard (Back,
// Next or Finish, Cancel, Help). Pages learn of changes through kMsgNotify
// with the kPsn codes and answer through kDwlpMsgResult; they ask the sheet
// for things by posting the kPsm messages to it (their parent).
//
// A page reference (the answer to kPsnWizNext / kPsnWizBack, the lParam of
// kPsmSetCurSelId) names a page by its template: the dialog id of a
// resource page, or the template's address of a page made from memory.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Platform/core/ResourceData.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// Page flags.
inline constexpr uint32_t kPspDlgIndirect = 0x0001;  // templateRef is template bytes
// The page has a title (the string titleId of the module; the template's
// caption without one) and help: the sheet shows a Help button.
inline constexpr uint32_t kPspUseTitle = 0x0020;

// Header flags.
inline constexpr uint32_t kPshPropSheetPage = 0x0008;
inline constexpr uint32_t kPshWizard = 0x0020;
inline constexpr uint32_t kPshNoApplyNow = 0x0080;
inline constexpr uint32_t kPshUseCallback = 0x0100;

// Notification codes (kMsgNotify to a page; lParam a PropSheetNotify).
inline constexpr uint32_t kPsnSetActive = static_cast<uint32_t>(-200);
inline constexpr uint32_t kPsnKillActive = static_cast<uint32_t>(-201);  // nonzero: stay
inline constexpr uint32_t kPsnApply = static_cast<uint32_t>(-202);       // lParam 1 for OK
inline constexpr uint32_t kPsnReset = static_cast<uint32_t>(-203);
inline constexpr uint32_t kPsnHelp = static_cast<uint32_t>(-205);
inline constexpr uint32_t kPsnWizBack = static_cast<uint32_t>(-206);      // a page reference, 0, -1
inline constexpr uint32_t kPsnWizNext = static_cast<uint32_t>(-207);      // a page reference, 0, -1
inline constexpr uint32_t kPsnWizFinish = static_cast<uint32_t>(-208);    // nonzero: stay
inline constexpr uint32_t kPsnQueryCancel = static_cast<uint32_t>(-209);  // nonzero: stay
// Answers to kPsnApply.
inline constexpr LResult kPsnRetNoError = 0;
inline constexpr LResult kPsnRetInvalid = 1;  // the sheet stays, on that page
inline constexpr LResult kPsnRetInvalidNoChangePage = 2;

// Messages to the sheet.
inline constexpr uint32_t kPsmSetCurSel = kMsgUser + 101;      // wParam: index
inline constexpr uint32_t kPsmSetWizButtons = kMsgUser + 112;  // lParam: kPswizb* mask
inline constexpr uint32_t kPsmPressButton = kMsgUser + 113;    // wParam: kPsbtn*
inline constexpr uint32_t kPsmSetCurSelId = kMsgUser + 114;    // lParam: a page reference
inline constexpr uint32_t kPsmGetCurrentPageHwnd = kMsgUser + 118;

inline constexpr uint32_t kPswizbBack = 0x1;
inline constexpr uint32_t kPswizbNext = 0x2;
inline constexpr uint32_t kPswizbFinish = 0x4;
inline constexpr uint32_t kPswizbDisabledFinish = 0x8;

inline constexpr WParam kPsbtnBack = 0;
inline constexpr WParam kPsbtnNext = 1;
inline constexpr WParam kPsbtnFinish = 2;
inline constexpr WParam kPsbtnOk = 3;
inline constexpr WParam kPsbtnApplyNow = 4;
inline constexpr WParam kPsbtnCancel = 5;
inline constexpr WParam kPsbtnHelp = 6;

// Control ids of the sheet's buttons.
inline constexpr int kIdApplyNow = 0x3021;
inline constexpr int kIdWizBack = 0x3023;
inline constexpr int kIdWizNext = 0x3024;
inline constexpr int kIdWizFinish = 0x3025;
inline constexpr int kIdSheetTabs = 0x3020;

// The callback's codes.
inline constexpr int kPscbInitialized = 1;

struct PropSheetPage {
  uint32_t size = 40;
  uint32_t flags = 0;
  ModuleHandle instance = nullptr;  // where a resource template and the title are found
  uintptr_t templateRef = 0;        // a dialog id, or with kPspDlgIndirect the bytes
  size_t templateSize = 0;          // with kPspDlgIndirect
  uint32_t titleId = 0;             // with kPspUseTitle
  DialogProc proc = nullptr;        // kMsgInitDialog's lParam points to this page
  LParam lParam = 0;
};

using PropSheetCallback = int (*)(WindowHandle sheet, int code, LParam lParam);

struct PropSheetHeader {
  uint32_t size = 40;
  uint32_t flags = 0;
  WindowHandle parent = 0;
  ModuleHandle instance = nullptr;
  const char16_t* caption = nullptr;
  uint32_t pageCount = 0;
  int startPage = 0;  // out of range (-1): the first page
  const PropSheetPage* pages = nullptr;
  PropSheetCallback callback = nullptr;  // with kPshUseCallback
};

// What kMsgNotify's lParam points to for the kPsn codes.
struct PropSheetNotify {
  NotifyHeader header;
  LParam lParam = 0;
};

// Runs the sheet modally: 1 when it ended with OK or Finish, 0 with
// Cancel, -1 when it cannot be made (no pages, a page template missing
// or damaged). A quit message ends it with Cancel and is posted again.
intptr_t PropertySheet(const PropSheetHeader& header);

}  // namespace norvane
