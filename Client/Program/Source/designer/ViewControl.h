#pragma once
// The View control of the field and merge-block pages: the special views
// a data object may be shown in ("Normal (text)" or a field control by
// name: option buttons, check boxes and drop-down lists for fields, bar
// codes for merge blocks), the control made for the chosen view when the
// page is validated, its settings dialog behind "&Set...", and the chosen
// control and working settings taken by the object on OK.
//
// REQUIRES: the UI thread.

#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

// The page's controls.
inline constexpr int kViewLabel = 130;
inline constexpr int kViewCombo = 131;
inline constexpr int kViewSetButton = 132;

// A control just made (its one reference or its ownership) held as the
// objects hold theirs; none for none.
std::shared_ptr<formats::FieldControl> AdoptFieldControl(formats::FieldControl* control);

// What the page chose, until the object takes it or the page is cancelled.
struct ViewChoice {
  bool present = false;
  std::shared_ptr<formats::FieldControl> chosen;
  HGLOBAL settings = nullptr;      // the working settings: one use of their own
  std::vector<std::string> names;  // entry i's control name (entry 0: none)
  ViewChoice() = default;
  ViewChoice(const ViewChoice&) = delete;
  ViewChoice& operator=(const ViewChoice&) = delete;
  ~ViewChoice() { release(); }
  void release();
};

// The entries of the object's kind: "Normal (text)" and the controls'
// names and texts. When there is only the first, the View controls are
// destroyed and the choice counts as absent.
void FillViewChoices(const FEDDataObject* object, WindowHandle page, ViewChoice* choice);
// "&Set..." only for a view other than "Normal (text)" (and, on a field
// page, for a text field).
void FollowViewChoice(WindowHandle page, bool allowed);
// The chosen entry's control made when it is not the one chosen already;
// false (with message 29904) for a name no control is made by.
bool ApplyViewChoice(const FEDDataObject* object, WindowHandle page, ViewChoice* choice);
// After a successful apply on OK: the object's control becomes the chosen
// one and, with settings (a field in full definition mode), its settings
// the working ones.
void TakeViewChoice(FEDDataObject* object, ViewChoice* choice, bool settings);
// "&Set...": the choice applied, then the control's settings dialog (29901
// for a control without settings); a field in full definition mode keeps
// the confirmed settings as its working ones.
void EditViewSettings(const FEDDataObject* object, WindowHandle page, ViewChoice* choice);

}  // namespace norvane::designer
