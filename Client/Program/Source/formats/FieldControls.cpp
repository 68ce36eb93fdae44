// The field-control queries of a layout: an item's control through the
// installed lookup, its edit window, and the controls' child windows.

#include "Client/Program/Source/formats/FieldControls.h"

#include <utility>

#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {
namespace {

constexpr std::uint8_t kControlFlags = kItemHasControl | kItemFieldShown;

FieldControl* NoControl(const Format*, const LayoutItemData&) { return nullptr; }
// Never null: NoControl stands in when nothing is installed, so callers use it without a test.
FieldControlLookup g_lookup = &NoControl;
FieldControlSettingsEditor g_settingsEditor = nullptr;

// Both flags are required, so an item with a control that is not shown counts as having none.
bool CarriesControl(const LayoutItemData& item) {
  return item.tag() == format_blob::kFieldItemTag &&
         (item.flags() & kControlFlags) == kControlFlags;
}

// Calls visit(field) for the field of every 'F' item that carries a control.
template <typename Visit>
void ForEachControlledField(const Format* format, Visit visit) {
  if (format == nullptr) return;
  for (const LayoutItemData& item : format->items()) {
    if (CarriesControl(item)) visit(item.fieldWord());
  }
}

// Gives the layout's member function the plain signature the lookup needs.
FieldControl* HeldControl(const Format* format, const LayoutItemData& item) {
  return format != nullptr ? format->heldFieldControl(item) : nullptr;
}

bool PaintFieldControl(DrawingSurface* surface, const Rect& rect, TextGenerator* generator,
                       FontSet* set, uint32_t flags, int field) {
  // The option painter is tried only when the barcode painter answers false.
  return PaintBarcodeFieldControl(surface, rect, generator, set, flags, field) ||
         PaintOptionFieldControl(surface, rect, generator, set, flags, field);
}

}  // namespace

void InstallFieldControls() {
  InstallFieldControlLookup(&HeldControl);
  InstallFieldControlPainter(&PaintFieldControl);
}

bool FieldItem::needsUpdate(int mode) const {
  FieldControl* control = Format::getFieldControl(format_, fieldNumber());
  return control != nullptr && control->changesWithMode(mode) != 0;
}

// Makes the item's control on the first request and hands out the same one afterwards. Entries are
// found by the item's address, so items must not move while the layout holds controls. The layout
// keeps ownership; callers must not delete the result.
FieldControl* Format::heldFieldControl(const LayoutItemData& item) const {
  for (const auto& [held, control] : heldControls_) {
    if (held == &item) return control.get();
  }
  // A null result is stored as well, so an item without a control block, or whose control could
  // not be made, is not tried again.
  std::unique_ptr<FieldControl> made(item.hasControl ? CreateFieldControlFromBlock(item, file_)
                                                     : nullptr);
  // Taken before the move below, which leaves made empty.
  FieldControl* control = made.get();
  heldControls_.emplace_back(&item, std::move(made));
  return control;
}

// The returned editor lets a caller put the previous one back later.
FieldControlSettingsEditor InstallFieldControlSettingsEditor(FieldControlSettingsEditor editor) {
  return std::exchange(g_settingsEditor, editor);
}

bool RunFieldControlSettings(FieldControl* control, WindowHandle owner,
                             const std::vector<std::uint8_t>* native, bool nativePossible) {
  return g_settingsEditor != nullptr && control != nullptr &&
         g_settingsEditor(control, owner, native, nativePossible);
}

FieldControlLookup InstallFieldControlLookup(FieldControlLookup lookup) {
  return std::exchange(g_lookup, lookup != nullptr ? lookup : &NoControl);
}

// Numbers from kFirstMergeNumber up belong to merge items and are refused before the search, so
// only field items get a control here.
FieldControl* Format::getFieldControl(const Format* format, int field) {
  if (field < 0 || field >= kFirstMergeNumber) return nullptr;
  const LayoutItemData* item = findItemRecord(format, field);
  return item != nullptr && CarriesControl(*item) ? g_lookup(format, *item) : nullptr;
}

// Looks at the item's flags alone and makes no control. It can therefore be true while
// getFieldControl returns null, for example before a lookup is installed.
bool Format::hasFieldControl(const Format* format, int field) {
  if (field < 0 || field >= kFirstMergeNumber) return false;
  const LayoutItemData* item = findItemRecord(format, field);
  return item != nullptr && CarriesControl(*item);
}

// The arguments a and b are passed on as they come; only a zero a, the missing rectangle, is
// refused here. force can make the window read-only but cannot lift a field's protection.
WindowHandle Format::callFieldControl(int selector, const Format* format, int field,
                                      WindowHandle window, std::intptr_t a, std::intptr_t b,
                                      bool force) {
  (void)selector;
  FieldControl* control = getFieldControl(format, field);
  if (control == nullptr || a == 0) return 0;
  const bool readOnly = force || format->isFieldProtected(field);
  return control->createEditWindow(window, field, a, b, readOnly);
}

void Format::destroyFieldControls(WindowHandle window, const Format* format) {
  ForEachControlledField(format, [&](int field) {
    // The child's id is the field number; a field whose window was not made is skipped.
    const WindowHandle child = GetDlgItem(window, field);
    if (child != 0) DestroyWindow(child);
  });
}

void Format::moveFieldControls(WindowHandle window, const Format* format, int dy) {
  ForEachControlledField(format, [&](int field) {
    const WindowHandle child = GetDlgItem(window, field);
    Rect placed;
    if (child == 0 || !GetChildRect(child, &placed)) return;
    // Only the top changes: 40 with dy -15 becomes 25. The zero width and height are ignored
    // because of kSwpNoSize, and the other flags keep the stacking order and the active window as
    // they are.
    SetWindowPos(child, 0, placed.left, placed.top + dy, 0, 0,
                 kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  });
}

}  // namespace norvane::formats
