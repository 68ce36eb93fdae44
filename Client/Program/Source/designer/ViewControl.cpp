/*
 * Fills the View combo of a page from numbered string resources and turns the entry picked there
 * into a field control. A ViewChoice holds the state of one open page: FillViewChoices loads it
 * from the object, ApplyViewChoice makes the control of the selected entry, and TakeViewChoice
 * hands control and settings to the object, so it belongs after a successful apply. Until then the
 * object is left alone, which is why a cancelled page changes nothing. Settings blocks are
 * use-counted; the choice and the object each hold a use of their own.
 */
#include "Client/Program/Source/designer/ViewControl.h"

#include <strings.h>

#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kTextNormalView = 29900;
constexpr uint32_t kTextNoViewOptions = 29901;
constexpr uint32_t kSetViewOptionsCaption = 29902;
constexpr uint32_t kSpecialViewsCaption = 29903;
constexpr uint32_t kTextUnknownHandler = 29904;
// The ids from here on are read in sequence until one has no "name=text" string. The merge views
// start ten ids lower, so their run needs a gap before 6622 or it would go on into these.
constexpr uint32_t kFirstFieldView = 6622;
constexpr uint32_t kFirstMergeView = 6612;

std::u16string uiString(uint32_t id) {
  char16_t text[1024] = {};
  LoadInstalledUiStringW(id, text, 1024);
  return text;
}

void useSettings(HGLOBAL block) {
  if (block != nullptr) ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(block));
}

void unuseSettings(HGLOBAL* block) {
  if (*block != nullptr) ThingUnuse(kThingGlobal, reinterpret_cast<ThingHandle>(*block));
  *block = nullptr;
}

// The sizes are compared first because a view need not end in a zero: "code39" equals "Code39",
// while "Code" does not.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isMerge(const FEDDataObject* object) { return object->kind() == kKindMerge; }

// A field control of the name for the object: bar codes for merge blocks,
// input controls for fields. A field's control lists the working settings
// (the field's list of the format file), as the native list while the
// format's fields may change; a merge block's is made without them.
std::shared_ptr<formats::FieldControl> makeControl(const FEDDataObject* object,
                                                   const std::string& name, HGLOBAL settings) {
  // The block stays locked only while the control is made. A failed lock counts as no list, with
  // size 0, and is then not unlocked either.
  const uint8_t* list = nullptr;
  size_t size = 0;
  if (!isMerge(object) && settings != nullptr) {
    list = static_cast<const uint8_t*>(GlobalLock(settings));
    size = list != nullptr ? GlobalSize(settings) : 0;
  }
  const bool full = !isMerge(object) && IsFullDefinitionMode(object->editor);
  formats::FieldControl* control =
      formats::CreateFieldControl(isMerge(object), name, list, size, full, nullptr, 0,
                                  object->editor->formatFile, object->identifier);
  if (list != nullptr) GlobalUnlock(settings);
  if (control == nullptr) return nullptr;
  return AdoptFieldControl(control);
}

// Gives -1 when nothing is selected; the callers test for more than 0, so that counts as the plain
// text.
int chosenEntry(WindowHandle page) {
  return static_cast<int>(SendDlgItemMessage(page, kViewCombo, kCbGetCurSel, 0, 0));
}

}  // namespace

// To be called once per control: a second call on the same pointer would start a second count and
// give the control back twice.
std::shared_ptr<formats::FieldControl> AdoptFieldControl(formats::FieldControl* control) {
  if (control == nullptr) return nullptr;
  // Counted controls are given back by their release, the others deleted.
  return std::shared_ptr<formats::FieldControl>(control, [](formats::FieldControl* held) {
    if (auto* barcode = dynamic_cast<formats::BarcodeFieldControl*>(held))
      barcode->release();
    else
      delete held;
  });
}

void ViewChoice::release() {
  chosen.reset();
  unuseSettings(&settings);
  present = false;
  names.clear();
}

void FillViewChoices(const FEDDataObject* object, WindowHandle page, ViewChoice* choice) {
  choice->release();
  const WindowHandle combo = GetDlgItem(page, kViewCombo);
  SendMessage(combo, kCbResetContent, 0, 0);
  const std::u16string normal = uiString(kTextNormalView);
  SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(normal.c_str()));
  // The empty name keeps names in step with the combo's positions, which ApplyViewChoice uses as
  // indexes; the combo must therefore keep the order of insertion.
  choice->names.emplace_back();
  const std::string_view current =
      object->fieldControl ? object->fieldControl->controlName() : std::string_view();
  int selected = 0;
  for (uint32_t id = isMerge(object) ? kFirstMergeView : kFirstFieldView;; ++id) {
    const std::u16string entry = uiString(id);
    // The first equals sign divides: "A=B=C" gives the name A and the shown text "B=C".
    const size_t equals = entry.find(u'=');
    if (entry.empty() || equals == std::u16string::npos) break;
    const std::string name = Utf16ToAnsiText(entry.substr(0, equals));
    const std::u16string shown = entry.substr(equals + 1);
    const auto index = SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(shown.c_str()));
    SendMessage(combo, kCbSetItemData, static_cast<WParam>(index), index);
    if (!current.empty() && sameName(name, current)) selected = static_cast<int>(index);
    choice->names.push_back(name);
  }
  // present is still false here, so ApplyViewChoice succeeds at once and TakeViewChoice leaves the
  // object's control as it is.
  if (choice->names.size() == 1) {
    for (int id : {kViewLabel, kViewCombo, kViewSetButton}) DestroyWindow(GetDlgItem(page, id));
    choice->names.clear();
    return;
  }
  SendMessage(combo, kCbSetCurSel, static_cast<WParam>(selected), 0);
  choice->present = true;
  choice->chosen = object->fieldControl;
  choice->settings = object->viewSettings;
  useSettings(choice->settings);
  FollowViewChoice(page, true);
}

void FollowViewChoice(WindowHandle page, bool allowed) {
  const WindowHandle set = GetDlgItem(page, kViewSetButton);
  if (set != 0) EnableWindow(set, allowed && chosenEntry(page) > 0);
}

bool ApplyViewChoice(const FEDDataObject* object, WindowHandle page, ViewChoice* choice) {
  if (!choice->present) return true;
  const int entry = chosenEntry(page);
  if (entry <= 0 || static_cast<size_t>(entry) >= choice->names.size()) {
    choice->chosen.reset();
    return true;
  }
  const std::string& name = choice->names[static_cast<size_t>(entry)];
  // Keeping the control already held preserves the object's own instance when the view was not
  // changed.
  if (choice->chosen && sameName(choice->chosen->controlName(), name)) return true;
  choice->chosen.reset();
  choice->chosen = makeControl(object, name, choice->settings);
  if (choice->chosen) return true;
  std::u16string text = uiString(kTextUnknownHandler);
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
    text.replace(at, 2, AnsiToUtf16Text(name));
  ShowInstalledMessageBoxW(page, 0, text.c_str(), uiString(kSpecialViewsCaption).c_str(),
                           kMbOk | kMbIconExclamation);
  return false;
}

void TakeViewChoice(FEDDataObject* object, ViewChoice* choice, bool settings) {
  if (!choice->present) return;
  // Must come before the assignment, after which the two are equal and the block of the former
  // control would stay.
  if (object->fieldControl != choice->chosen) object->controlBlock.clear();
  object->fieldControl = choice->chosen;
  if (settings && object->viewSettings != choice->settings) {
    // The object takes its own use before the choice gives up its one in release, so the block
    // outlives the page.
    useSettings(choice->settings);
    unuseSettings(&object->viewSettings);
    object->viewSettings = choice->settings;
  }
}

void EditViewSettings(const FEDDataObject* object, WindowHandle page, ViewChoice* choice) {
  if (!ApplyViewChoice(object, page, choice) || !choice->chosen) return;
  formats::FieldControl* control = choice->chosen.get();
  if (!control->hasSettings()) {
    MessageBoxRes(page, kTextNoViewOptions, kSetViewOptionsCaption, kMbOk | kMbIconAsterisk);
    return;
  }
  const bool full = IsFullDefinitionMode(object->editor);
  HGLOBAL changed = nullptr;
  if (!control->editSettings(page, isMerge(object) ? nullptr : choice->settings, full, &changed))
    return;
  if (isMerge(object) || !full || changed == nullptr) return;
  // The object still holds its use of the former block, so cancelling the sheet keeps the old
  // settings.
  unuseSettings(&choice->settings);
  choice->settings = changed;
  useSettings(choice->settings);
}

}  // namespace norvane::designer
