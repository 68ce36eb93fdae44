#pragma once
// The barcode field controls of merge items ("Barcode", "RoyalMail",
// "Code39"), the factory that makes field controls from a format's 'h'
// blocks, and the stream form a control travels in on its own: 4 bytes
// family flag (1 barcode, 0 input control), then the kind name, the value
// list and the settings, each as a 4-byte length and its bytes (all
// little-endian), and for input controls a 4-byte list-is-native flag.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/Barcodes.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Platform/com/Stream.h"

namespace norvane::formats {

class FormatFile;
class TextGenerator;

inline constexpr int kBarcodeEan = 0;        // "Barcode"
inline constexpr int kBarcodeRoyalMail = 1;  // "RoyalMail"
inline constexpr int kBarcodeCode39 = 2;     // "Code39"

// Kind names of both families match without regard to (ASCII) case.
bool ControlNameMatches(std::string_view a, std::string_view b);
// The kind of a barcode name, without regard to case; -1 for an unknown
// one.
int BarcodeKindFromName(std::string_view name);

class BarcodeFieldControl : public FieldControl {
 public:
  BarcodeFieldControl(int kind, FormatFile* file, int field);

  void addRef() { ++references_; }
  // Deletes the control at the last reference.
  void release();

  int kind() const { return kind_; }
  int field() const { return field_; }
  std::string_view kindName() const;
  std::string_view controlName() const override { return kindName(); }
  // The stored settings block (6, 4 or 12 bytes by kind).
  std::vector<uint8_t> settings() const;
  // Copies the block into the settings; a short or missing block leaves
  // the rest zero.
  void loadSettings(const uint8_t* bytes, size_t size);
  BarcodeFieldControl* clone() const;
  // The stream form with family flag 1.
  HRESULT save(IStream* stream) const override;

  EanSettings eanSettings() const;
  RoyalMailSettings royalMailSettings() const;
  Code39Settings code39Settings() const;
  void setEanSettings(const EanSettings& settings);
  void setRoyalMailSettings(const RoyalMailSettings& settings);
  void setCode39Settings(const Code39Settings& settings);

  // Draws text as the kind's code: 1 when drawn or the rectangle is not
  // visible, 0 when the text gives no code (the rectangle is left white).
  int draw(DrawingSurface& surface, const Rect& rect, std::string_view text) const;

  // The kind's dialog (10190, 10191 or 10195) on the control's own
  // settings; nothing is given back in *changed.
  bool hasSettings() const override { return true; }
  bool editSettings(WindowHandle owner, HGLOBAL settings, bool fullDefinition,
                    HGLOBAL* changed) override;

  // Barcodes have no edit window.
  WindowHandle createEditWindow(WindowHandle, int, std::intptr_t, std::intptr_t, bool) override {
    return 0;
  }

 private:
  ~BarcodeFieldControl() override = default;

  int kind_;
  FormatFile* file_;
  int field_;
  int32_t references_ = 1;
  uint8_t settings_[12] = {};
};

// A control with one reference whose settings came from the block (all
// zero without one); null for an unknown name.
BarcodeFieldControl* CreateBarcodeFieldControl(std::string_view name, const uint8_t* settings,
                                               size_t settingsSize, FormatFile* file, int field);

// A field control of either family: barcodes for merge items, input
// controls (OptionListControl.h) for field items.
FieldControl* CreateFieldControl(bool barcode, std::string_view name, const uint8_t* valueList,
                                 size_t valueListSize, bool listIsNative, const uint8_t* settings,
                                 size_t settingsSize, FormatFile* file, int field);

// The control of a kept 'h' block body of an item (tag 'F' or 'M'); null
// when the block is damaged or names no known kind. A field item whose
// block holds no list takes the format file's list for its field (its
// field picture), marked native.
FieldControl* CreateFieldControlFromBlock(const LayoutItemData& item, FormatFile* file);

// The stream form: the first failing stream result, else the last write's.
HRESULT WriteFieldControl(IStream* stream, int family, std::string_view name,
                          const std::vector<uint8_t>& valueList,
                          const std::vector<uint8_t>& settings);
// Reads the stream form and makes its control (no format file, field -1):
// S_OK, E_POINTER without a stream or out, E_OUTOFMEMORY when no control
// is made (an unknown kind), or the stream's error. *out is null on
// failure.
HRESULT ReadFieldControl(IStream* stream, FieldControl** out);

// Merge items with a barcode control draw their text as the code on the
// record face; a code the text does not give leaves the white rectangle.
// Each paint makes the control from the item's kept block, so a reloaded
// layout never draws with a stale one.
void InstallBarcodeFieldControls();
// The painter installed: true when field is a merge item of the
// generator's layout that carries a barcode control (drawn or not).
bool PaintBarcodeFieldControl(DrawingSurface* surface, const Rect& rect, TextGenerator* generator,
                              FontSet* set, uint32_t flags, int field);

}  // namespace norvane::formats
