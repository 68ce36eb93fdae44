#pragma once
// Wizards and property sheets whose pages are objects. A wizard lists its
// pages newest first and shows them in that order (a wizard built from
// pages A, B, C shows C, B, A); a property sheet keeps them in the order
// they were made. Pages are made before `run` and destroyed by their owner
// after it.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/ui/PropertySheets.h"

namespace norvane {

class WizardPage;

class Wizard {
 public:
  Wizard() = default;
  virtual ~Wizard() = default;
  // The answer to Finish: nonzero keeps the wizard open (the base cannot
  // be finished).
  virtual intptr_t finish(WizardPage* page);

  // The sheet's result; 0 without pages or memory.
  intptr_t run(WindowHandle parent, std::uint32_t captionId, std::uint32_t startDialogId);
  // Presses Cancel on the sheet of the first page that has a window.
  void cancel();
  WizardPage* findPage(std::uint32_t dialogId) const;
  int pageCount() const;
  // The page reference of a dialog id: -1 and 0 as they are, a page's
  // template reference, or the id itself when no page has it.
  LParam pageReference(int dialogId) const;

  WizardPage* firstPage = nullptr;
  PropSheetPage* descriptions = nullptr;  // while the wizard runs
  int descriptionCount = 0;
};

class WizardPage : public DialogObject {
 public:
  WizardPage(Wizard* wizard, std::uint32_t dialogId, std::uint32_t helpId);
  ~WizardPage() override;

  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override = 0;
  virtual int nextPageId() = 0;      // -1 on the last page
  virtual int previousPageId() = 0;  // -1 on the first page
  virtual void onSetActive() {}
  virtual void help();
  virtual intptr_t finish();
  virtual int next();
  virtual int back();
  virtual bool validate() { return true; }
  virtual bool canFinish() { return validate(); }

  // Sends the sheet the buttons for the page's state, keeping the focus
  // (and an edit's selection) where it was.
  void updateButtons();
  std::uint32_t buttonMask();
  void selectPage(LParam value);
  void pressNext();
  void pressFinish();
  void pressCancel();

  Wizard* wizard = nullptr;
  WizardPage* nextInList = nullptr;
  std::uint32_t dialogId = 0;
  std::uint32_t helpId = 0;
  PropSheetPage description;
  char16_t* buffer = nullptr;  // scratch text of derived pages (private heap)
};

class PropPage;

class PropSheet {
 public:
  PropSheet() = default;
  virtual ~PropSheet() = default;
  virtual intptr_t sheetOperation() { return -1; }

  intptr_t run(WindowHandle parent, std::uint32_t captionId, std::uint32_t startDialogId);
  PropPage* findPage(std::uint32_t dialogId) const;
  int pageCount() const;

  PropPage* firstPage = nullptr;
};

class PropPage : public DialogObject {
 public:
  PropPage(PropSheet* sheet, std::uint32_t dialogId, std::uint32_t helpId);
  ~PropPage() override;

  virtual void onSetActive() {}
  virtual void help();
  virtual void onShow() {}
  virtual void onHide() {}
  virtual intptr_t onInitDialog() { return 1; }
  virtual bool apply() { return true; }  // false refuses the change

  void pressCancel();

  PropSheet* sheet = nullptr;
  PropPage* nextInList = nullptr;
  std::uint32_t dialogId = 0;
  std::uint32_t helpId = 0;
  PropSheetPage description;
  char16_t* buffer = nullptr;
};

// The window message "QVX1912" (lParam: the window that had the focus).
std::uint32_t WizardFocusMessage();

}  // namespace norvane
