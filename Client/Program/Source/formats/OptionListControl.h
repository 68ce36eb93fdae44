#pragma once
// The input controls of a field: option buttons, check boxes and a
// drop-down list over one list of options. Each option has a code, which
// is what the field stores, and a label, which is what the user sees. The
// list text is stored text (Windows-1252, or UTF-8 after EF BB BF): tokens
// separated by characters 1 to 32, each "code=label" or a bare code that
// is its own label; an underscore in a label is shown as a blank.
//
// The field's value is attributed text (services/text/AttributedText.h):
// values separated by separator cells (2 to 7). Codes a control writes
// carry the Indexed style (2) in a multi-valued field and Normal (1)
// otherwise; the separator before an added code is byte 2 or 3 to match.
// Codes and values are compared as index terms under the format file's
// current rules, so case and accents count as the database says.
//
// REQUIRES: the frame thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Platform/com/Stream.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane {
class TermRules;
struct DrawingSurface;
struct FontSet;
}  // namespace norvane

namespace norvane::formats {

class FormatFile;
class OptionListControl;
class TextGenerator;

// Kinds, as the stream names them.
inline constexpr int kOptionRadioButtons = 0;  // "RadioButtons"
inline constexpr int kOptionCheckBoxes = 1;    // "CheckBoxes"
inline constexpr int kOptionComboBox = 2;      // "ComboBox"

// Layouts of option buttons and check boxes.
inline constexpr std::uint8_t kOptionsPacked = 0;
inline constexpr std::uint8_t kOptionsTable = 1;
inline constexpr std::uint8_t kOptionsList = 2;

// The kind of a stream name, without regard to case; -1 for an unknown one.
int OptionKindFromName(std::string_view name);

struct OptionEntry {
  // Positions in the control's wide text.
  std::int32_t codeStart = 0;
  std::int32_t codeLength = 0;
  std::int32_t labelStart = 0;
  std::int32_t labelLength = 0;
  int width = 0;
  int x = 0;
  int y = 0;
  bool chosen = false;
  // The matching value was in the Indexed style.
  bool chosenIndexed = false;
};

// What a change of the field's value is checked against.
struct OptionFieldState {
  // The field lies inside the format file's fields.
  bool inFile = false;
  std::uint16_t attributes = 0;
  // All of the field's data have arrived, or the record holds a received
  // block of it.
  bool received = false;
  // The format file's current index-term rules (null: exact comparison).
  TermRules* rules = nullptr;
};

// How option buttons and check boxes are drawn: the mark's side, the
// character width and line height of the layout, the background brush,
// the outline colour (Normal text) and the chosen mark's (Indexed text).
struct OptionDrawing {
  int box = 0;
  int charWidth = 1;
  int lineHeight = 1;
  GdiHandle background = 0;
  ColorRef outline = 0;
  ColorRef chosen = 0;
};

// How a drop-down list shows its choice: the background brush, the text
// colour of the choice, the arrow's colour (the captions') and the line
// height the arrow's font is made for; the arrow only where asked (the
// current record in edit mode, never in print).
struct ChoiceDrawing {
  GdiHandle background = 0;
  ColorRef text = 0;
  ColorRef arrow = 0;
  int lineHeight = 1;
  bool arrowShown = false;
};

// The field is inside the file, not protected and fully received.
bool OptionChangeAllowed(const OptionFieldState& field);

// The edit window of an option control, made by the record window's
// library, which installs its maker at start-up (until then, none).
using OptionWindowMaker = WindowHandle (*)(OptionListControl* control, WindowHandle parent,
                                           int field, const Rect& place, TextGenerator* generator,
                                           bool readOnly);
// Returns the previous maker.
OptionWindowMaker InstallOptionWindowMaker(OptionWindowMaker maker);

class OptionListControl : public FieldControl {
 public:
  OptionListControl(int kind, FormatFile* file, int field);

  // FieldControl: a is the const Rect* of the place, b the TextGenerator*.
  WindowHandle createEditWindow(WindowHandle window, int field, std::intptr_t a, std::intptr_t b,
                                bool readOnly) override;
  // Check boxes toggle the option; the other kinds choose it when on and
  // do nothing when off.
  int setOption(TextGenerator* generator, int option, bool on) override;
  // Dialog 11 or 28876 over the field's native list, the settings block
  // (null: none). In full definition mode the list edited is the field's
  // native list itself: the dialog offers no "same as native", and a
  // confirmed list comes back in *changed as a new block (the caller's).
  bool hasSettings() const override { return true; }
  bool editSettings(WindowHandle owner, HGLOBAL settings, bool fullDefinition,
                    HGLOBAL* changed) override;
  // A drop-down list shows its arrow for the current record only.
  int changesWithMode(int mode) override { return kind_ == kOptionComboBox ? mode : 0; }
  // A drop-down list's rectangle invalidated, erasing.
  void invalidate(WindowHandle window, const Rect& rect, FontSet* set) override;
  // "RadioButtons", "CheckBoxes" or "ComboBox".
  std::string_view controlName() const override;

  int kind() const { return kind_; }
  FormatFile* formatFile() const { return file_; }
  int field() const { return field_; }
  bool isMultiChoice() const { return kind_ == kOptionCheckBoxes; }

  // Parses stored list text, which the control keeps; on failure to
  // allocate the control has no options and false is returned.
  bool parse(const std::uint8_t* text, std::size_t length);
  // The stored list text last parsed.
  const std::vector<std::uint8_t>& listText() const { return list_; }
  // The list is the field's native list (the format file's), not the
  // control's own.
  bool listIsNative() const { return native_; }
  void setListIsNative(bool native) { native_ = native; }
  int optionCount() const { return static_cast<int>(options_.size()); }
  // Empty for an index out of range.
  std::u16string_view optionCode(int index) const;
  std::u16string_view optionLabel(int index) const;
  // The label as shown: underscores as blanks.
  std::u16string shownLabel(int index) const;
  const std::vector<OptionEntry>& options() const { return options_; }

  std::uint8_t layout() const { return layout_; }
  void setLayout(std::uint8_t layout) {
    layout_ = layout <= kOptionsList ? layout : kOptionsPacked;
  }
  int columnCount() const { return columns_; }
  // The stream form (BarcodeFieldControl.h) with family flag 0: the kind's
  // name, the list (none when native), the layout byte (none for a
  // drop-down list), then the native flag.
  HRESULT save(IStream* stream) const override;

  // Marks the options whose codes the field's values match (each value of
  // at most 64 cells, the first matching option taken); the lowest chosen
  // index, or -1.
  int readChosen(const TextCell* cells, std::int32_t count, bool utf8, TermRules* rules);
  // Replaces the whole value by the option's code (an empty value for an
  // index out of range). 1, or 0 with nothing changed when the field is
  // outside the file, protected or not fully received, or memory runs out.
  int setSingleOption(const OptionFieldState& field, AttributedText* text, int index);
  // Adds the option's code as one more value (on) or removes every value
  // that matches it (off). 1, or 0 with nothing changed as for
  // setSingleOption, and for an index out of range.
  int toggleOption(const OptionFieldState& field, AttributedText* text, int index, bool on);

  // Each option's width: box x 4 / 3 plus its shown label's width in dc's
  // selected font, rounded up to a whole multiple of charWidth.
  void measure(DcHandle dc, int box, int charWidth);
  // Sets the widths directly (tests, and callers that measured elsewhere).
  void setWidths(const std::vector<int>& widths);
  // Places the options in rect by the layout, rows lineHeight apart with
  // gaps of charWidth; the column count (also kept).
  int layoutOptions(const Rect& rect, int charWidth, int lineHeight);
  // The last option whose place (width by lineHeight) holds the point; -1.
  int hitTest(int x, int y, int lineHeight) const;
  // Measures and lays the options out in rect, then draws each one's mark
  // (check boxes: a square, crossed when chosen; option buttons: a circle
  // with a dot when chosen) and its label in dc's selected font. The
  // chosen flags are the caller's (readChosen).
  void drawOptions(DcHandle dc, const Rect& rect, const OptionDrawing& drawing);
  // A drop-down list's face: the background, and with a chosen option its
  // label at the top left in dc's selected font, the arrow (character "7"
  // of the symbol face "Marlett") against the right edge.
  void drawChoice(DcHandle dc, const Rect& rect, const ChoiceDrawing& drawing);

 private:
  void placePacked(const Rect& rect, int charWidth, int lineHeight);
  void placeList(const Rect& rect, int lineHeight);
  // The table's column count, or 0 when it falls back to the list.
  int placeTable(const Rect& rect, int charWidth, int lineHeight);
  bool matchesCode(int index, const char16_t* wide, std::size_t length, TermRules* rules) const;
  // The option's code as cells of the style.
  bool codeCells(int index, bool utf8, std::uint8_t style, std::vector<TextCell>* out) const;
  void markChosen(int index);

  int kind_;
  FormatFile* file_;
  int field_;
  std::vector<std::uint8_t> list_;
  bool native_ = false;
  std::u16string wide_;
  std::vector<OptionEntry> options_;
  std::uint8_t layout_ = kOptionsPacked;
  int columns_ = 1;
};

// An input control of the kind named ("RadioButtons", "CheckBoxes",
// "ComboBox"; null for another name) over the stored list text, the
// layout of option buttons and check boxes from the settings' first byte
// (packed without settings). native: the list is the format file's for
// the field.
OptionListControl* CreateInputFieldControl(std::string_view name, const std::uint8_t* list,
                                           std::size_t listSize, bool native,
                                           const std::uint8_t* settings, std::size_t settingsSize,
                                           FormatFile* file, int field);

// How option buttons and check boxes are drawn in the font set: the mark
// as high as the group-0 ascent and as wide as that scaled by the
// reference DC's aspect, the group-0 character width and line height, the
// style-1 background brush, the Normal and Indexed text colours.
OptionDrawing OptionDrawingFor(FontSet* set, DcHandle reference);
// Draws the control for the generator's record (positioned on the
// control's field here) in rect: the style-1 background, then option
// buttons and check boxes as marks and labels in the style-0 font, a
// drop-down list as its choice, with the arrow for the current record in
// edit mode (kFaceEditCurrent in flags). Nothing when rect is not visible.
void DrawOptionControl(OptionListControl* control, DrawingSurface* surface, const Rect& rect,
                       TextGenerator* generator, FontSet* set, std::uint32_t flags);
// The record face's painter for an 'F' item's option control: false when
// the field's item carries none.
bool PaintOptionFieldControl(DrawingSurface* surface, const Rect& rect, TextGenerator* generator,
                             FontSet* set, std::uint32_t flags, int field);

// The state of the control's field in the generator's record and file.
OptionFieldState FieldStateFor(const OptionListControl& control, TextGenerator* generator);
// readChosen over the field text of the generator (positioned on the
// control's field); -1 on a status error or without text.
int ReadChosenOptions(OptionListControl* control, TextGenerator* generator);
// setSingleOption and toggleOption on the field's editable value in the
// generator's record.
int SetSingleOption(OptionListControl* control, TextGenerator* generator, int index);
int ToggleOption(OptionListControl* control, TextGenerator* generator, int index, bool on);

}  // namespace norvane::formats
