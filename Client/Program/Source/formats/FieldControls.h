#pragma once
// The field controls of a layout's 'F' items (option buttons, check boxes,
// drop-down lists, barcodes) as the record window and edit mode reach
// them: an item carries a control when its flags hold both 0x80 and 0x04,
// and the control's edit window is the child of the record window whose
// id is the field number. The controls themselves are made by the
// field-control code, which installs its lookup here; until it does, no
// item has a control.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/FormatItems.h"
#include "Platform/com/Stream.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::formats {

class Format;
class TextGenerator;

class FieldControl {
 public:
  virtual ~FieldControl() = default;
  // Makes the control's edit window for field as a child of window: a is
  // the const Rect* of its place in window, b the TextGenerator* of the
  // record, positioned by the control on its field; readOnly when the
  // field may not be changed. The window, or 0.
  virtual WindowHandle createEditWindow(WindowHandle window, int field, std::intptr_t a,
                                        std::intptr_t b, bool readOnly) = 0;
  // Switches option `option` of an option control on or off in the
  // generator's record (positioned on the field by the control): 1 when
  // the field's value was changed, 0 when refused or for a control
  // without options.
  virtual int setOption(TextGenerator* generator, int option, bool on) {
    (void)generator, (void)option, (void)on;
    return 0;
  }
  // Non-zero when the control draws differently for the current record in
  // edit mode (mode 1) than for the others (mode 0).
  virtual int changesWithMode(int mode) {
    (void)mode;
    return 0;
  }
  // Has the control's look at rect of window (the field's, in its font set
  // set) drawn anew when the mode changes; nothing for a control that
  // looks the same in every mode.
  virtual void invalidate(WindowHandle window, const Rect& rect, FontSet* set) {
    (void)window, (void)rect, (void)set;
  }
  // The name the control is made by ("Barcode", "CheckBoxes", ...), which
  // the designer's View choice compares; empty for none.
  virtual std::string_view controlName() const { return {}; }
  // The control's settings dialog over owner, for the designer: false for
  // a control without settings (hasSettings) or when the user cancels.
  // settings is a field's settings block (null for merge items); a
  // confirmed dialog gives the new block in *changed (the caller's), or
  // null when the control keeps its settings itself.
  virtual bool hasSettings() const { return false; }
  virtual bool editSettings(WindowHandle owner, HGLOBAL settings, bool fullDefinition,
                            HGLOBAL* changed) {
    (void)owner, (void)settings, (void)fullDefinition, (void)changed;
    return false;
  }
  // Writes the control in its stream form (ReadFieldControl makes it
  // again); E_NOTIMPL for a control that has none.
  virtual HRESULT save(IStream* stream) const {
    (void)stream;
    return E_NOTIMPL;
  }
};

// Runs a control's settings dialog over owner: for option controls native
// is the field's native list (null for none) and nativePossible false when
// the field can have none. True when OK changed the control. The record
// window's library installs the dialogs at start-up; until it does, every
// dialog answers false.
using FieldControlSettingsEditor = bool (*)(FieldControl* control, WindowHandle owner,
                                            const std::vector<std::uint8_t>* native,
                                            bool nativePossible);
// Installs editor (null: none); returns the previous one.
FieldControlSettingsEditor InstallFieldControlSettingsEditor(FieldControlSettingsEditor editor);
// The installed editor's answer, false without one.
bool RunFieldControlSettings(FieldControl* control, WindowHandle owner,
                             const std::vector<std::uint8_t>* native, bool nativePossible);

// The control of an item that carries one; null when there is none.
using FieldControlLookup = FieldControl* (*)(const Format* format, const LayoutItemData& item);
// Installs lookup (null: no item has a control); returns the previous one.
FieldControlLookup InstallFieldControlLookup(FieldControlLookup lookup);

// What the client installs: each item's control made from its 'h' block
// and held by its layout, and the painter that draws barcodes of merge
// items and option controls of field items on the record face.
void InstallFieldControls();

}  // namespace norvane::formats
