#pragma once
// The client's dialogs as objects whose class supplies the dialog
// procedure: dialog objects (one dialog, modal or modeless), pages shown
// inside another dialog, wizards (a property sheet in wizard mode whose
// pages say which page comes next), property sheets with page objects, and
// the small `UiModalDialog` base of the field-control dialogs. Every dialog
// and page gets the dialog font when it is initialised; help goes to the
// help-context stack. An object lives longer than its window: it is
// attached at WM_INITDIALOG and read back from DWL_USER for every later
// message (messages before that find no object and get 0).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/Dialog.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

class DialogObject {
 public:
  DialogObject() { initBase(); }
  virtual ~DialogObject() = default;
  // The object's dialog procedure; the base handles nothing.
  virtual intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                              LParam lParam);
  void initBase();

  WindowHandle window = 0;  // null until WM_INITDIALOG
  Rect placement;           // where a derived dialog was shown
};

// The object is the init parameter of its dialog.
intptr_t DoModalDialogObject(std::uint32_t dialogId, WindowHandle owner, DialogObject* object);
intptr_t DoModalDialogObjectW(std::uint32_t dialogId, WindowHandle owner, DialogObject* object);
WindowHandle CreateDialogObject(std::uint32_t dialogId, WindowHandle owner, DialogObject* object);
WindowHandle CreateDialogObjectW(std::uint32_t dialogId, WindowHandle owner, DialogObject* object);
WindowHandle CreateChildDialogObject(std::uint32_t dialogId, WindowHandle parent,
                                     DialogObject* object);

// WM_HELP and SC_CONTEXTHELP show context help: true; else false. Dialog
// procedures that do not use the common procedure call it first.
bool HandleHelpMessage(std::uint32_t message, WParam wParam);

// A page object shown inside another dialog.
class EmbeddedPage {
 public:
  virtual ~EmbeddedPage() = default;
  virtual intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                              LParam lParam) = 0;
  virtual bool apply() { return true; }  // false refuses the change
  virtual void onSetActive() {}
  WindowHandle window = 0;
};
// Creates the page as a child of parent; returns its window.
WindowHandle EmbedPage(EmbeddedPage* page, std::uint32_t dialogId, WindowHandle parent);

// The base of the field-control dialogs. The owner is the application
// frame's main window when none is given.
class UiModalDialog {
 public:
  UiModalDialog(std::uint32_t dialogId, WindowHandle owner);
  virtual ~UiModalDialog() = default;
  // Run the dialog; true when it ended with IDOK.
  virtual bool run();
  virtual bool runW();
  virtual intptr_t dialogProc(std::uint32_t message, WParam wParam, LParam lParam) = 0;
  virtual intptr_t onInitDialog() = 0;
  virtual void onOK() = 0;
  virtual void onCancel();  // EndDialog with 0

  WindowHandle window = 0;
  std::uint32_t flags = 0;
  std::uint32_t dialogId = 0;
  WindowHandle owner = 0;
};

}  // namespace norvane
