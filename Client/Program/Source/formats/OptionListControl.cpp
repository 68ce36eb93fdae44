/*
 * Implements a field shown as radio buttons, check boxes or a drop-down choice over a list of
 * codes and labels. The list is parsed into entries that point into one wide string. Painting
 * reads the field's cells, marks the entries whose codes match, then measures, places and draws
 * them; hit testing relies on the positions left by the last layout. A change first checks that
 * the field may change, rewrites its cells, updates the marks and last invalidates the generator
 * so that it reads the new value.
 */
#include "Client/Program/Source/formats/OptionListControl.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Client/Program/Source/services/text/Utf8Decoding.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {
namespace {

// Skipped at the head of the list and before codes are compared, so that a mark in stored text
// does not make equal codes differ.
constexpr char16_t kByteOrderMark = 0xFEFF;
// A value is compared by at most this many cells, as the field is read in
// chunks of that size.
constexpr std::int32_t kValueChunk = 64;
// The values of a cell's low two attribute bits, used also as indexes into a font set's text
// colours.
constexpr std::uint8_t kStyleNormal = 1;
constexpr std::uint8_t kStyleIndexed = 2;
// The lowest field state that FieldStateFor takes as received.
constexpr std::uint32_t kFieldReceived = 3;

// A NUL is not a blank, and neither is a no-break space (160), so both stay inside an option's
// text.
bool IsOptionSpace(char16_t c) { return c >= 1 && c <= 32; }

std::u16string_view SkipMark(std::u16string_view text) {
  while (!text.empty() && text.front() == kByteOrderMark) text.remove_prefix(1);
  return text;
}

// The cells' characters as UTF-16.
std::u16string CellsToWide(const TextCell* cells, std::int32_t count, bool utf8) {
  std::u16string wide;
  if (count <= 0) return wide;
  // UTF-8 takes two passes: the first has no output buffer and just counts the UTF-16 units, the
  // second fills a string of that size. Otherwise a cell is one byte and gives one unit.
  if (utf8) {
    std::int32_t produced = 0;
    (void)Utf8UnitsToWide(cells, count, nullptr, nullptr, 0, 0, &produced);
    wide.resize(static_cast<std::size_t>(produced));
    (void)Utf8UnitsToWide(cells, count, wide.data(), nullptr, 0, produced, nullptr);
    return wide;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) bytes[std::size_t(i)] = CellChar(cells[i]);
  wide.resize(bytes.size());
  AnsiBytesToWide(bytes.data(), wide.data(), count);
  return wide;
}

bool IsSeparatorCell(TextCell cell) { return IsSeparatorChar(CellChar(cell)); }

// Codes written into a multi-valued field carry the indexed style, others the normal one.
std::uint8_t CodeStyle(const OptionFieldState& field) {
  return (field.attributes & kFieldMultiValued) != 0 ? kStyleIndexed : kStyleNormal;
}

}  // namespace

// A field's value may be changed when the field exists in the file, is not protected and has
// arrived in the record. A default OptionFieldState from FieldStateFor is meant to fail here.
bool OptionChangeAllowed(const OptionFieldState& field) {
  return field.inFile && (field.attributes & kFieldProtected) == 0 && field.received;
}

namespace {

// The position of a name is the control's kind, and save writes the name to the stream, so neither
// order nor spelling can change freely.
constexpr std::string_view kOptionKindNames[] = {"RadioButtons", "CheckBoxes", "ComboBox"};

}  // namespace

int OptionKindFromName(std::string_view name) {
  for (int kind = 0; kind < 3; ++kind) {
    if (ControlNameMatches(name, kOptionKindNames[kind])) return kind;
  }
  return -1;
}

namespace {

OptionWindowMaker g_windowMaker = nullptr;

}  // namespace

// Returns the maker that was installed before, so that a caller can put it back; null removes the
// maker, and createEditWindow then returns 0.
OptionWindowMaker InstallOptionWindowMaker(OptionWindowMaker maker) {
  return std::exchange(g_windowMaker, maker);
}

OptionListControl::OptionListControl(int kind, FormatFile* file, int field)
    : kind_(kind), file_(file), field_(field) {}

WindowHandle OptionListControl::createEditWindow(WindowHandle window, int field, std::intptr_t a,
                                                 std::intptr_t b, bool readOnly) {
  // The two integer arguments carry pointers: a the rectangle, b the text generator.
  const auto* place = reinterpret_cast<const Rect*>(a);
  if (g_windowMaker == nullptr || place == nullptr) return 0;
  return g_windowMaker(this, window, field, *place, reinterpret_cast<TextGenerator*>(b), readOnly);
}

// Selects this control's field in the generator first, since the change works on the generator's
// record. A single choice cannot be switched off: that request returns 0 and leaves the value
// alone.
int OptionListControl::setOption(TextGenerator* generator, int option, bool on) {
  if (generator == nullptr) return 0;
  generator->selectField(field_);
  if (isMultiChoice()) return ToggleOption(this, generator, option, on);
  return on ? SetSingleOption(this, generator, option) : 0;
}

std::string_view OptionListControl::controlName() const { return kOptionKindNames[kind_]; }

void OptionListControl::invalidate(WindowHandle window, const Rect& rect, FontSet* set) {
  (void)set;
  // The drop-down is the kind whose look depends on the current record, through its arrow, so the
  // others need no repaint.
  if (kind_ == kOptionComboBox) InvalidateRect(window, &rect, true);
}

bool OptionListControl::editSettings(WindowHandle owner, HGLOBAL settings, bool fullDefinition,
                                     HGLOBAL* changed) {
  if (changed != nullptr) *changed = nullptr;
  // The settings are copied and the global block unlocked before the dialog runs, so the lock is
  // not held while the user works.
  std::vector<std::uint8_t> native;
  const auto* bytes =
      settings != nullptr ? static_cast<const std::uint8_t*>(GlobalLock(settings)) : nullptr;
  if (bytes != nullptr) {
    native.assign(bytes, bytes + GlobalSize(settings));
    GlobalUnlock(settings);
  }
  if (!RunFieldControlSettings(this, owner, bytes != nullptr ? &native : nullptr, !fullDefinition))
    return false;
  // The new list is handed back for a full definition alone; otherwise, and when the dialog is
  // refused, the caller's handle stays null.
  if (fullDefinition && changed != nullptr) *changed = GlobalFromBytes(list_.data(), list_.size());
  return true;
}

HRESULT OptionListControl::save(IStream* stream) const {
  std::vector<std::uint8_t> settings;
  // A drop-down has no layout to store; the other kinds write one byte, which
  // CreateInputFieldControl reads back as the first settings byte.
  if (kind_ != kOptionComboBox) settings.push_back(layout_);
  HRESULT hr = WriteFieldControl(stream, 0, kOptionKindNames[kind_],
                                 native_ ? std::vector<std::uint8_t>{} : list_, settings);
  if (FAILED(hr)) return hr;
  // A native list is written as empty and recorded by this flag instead: four bytes, the first 1
  // or 0.
  std::uint8_t flag[4] = {std::uint8_t(native_ ? 1 : 0), 0, 0, 0};
  ULONG done = 0;
  hr = stream->Write(flag, 4, &done);
  // A write can succeed and still be short; fewer than four bytes is reported as a full medium.
  return SUCCEEDED(hr) && done != 4 ? STG_E_MEDIUMFULL : hr;
}

// Splits the text at blanks into options, each "code=label" or a bare code. In "1=Yes 2=No_way"
// the second option has its code at 6 and its label at 8 with length 6. Entries hold positions in
// wide_, so wide_ must not change without a new parse.
bool OptionListControl::parse(const std::uint8_t* text, std::size_t length) {
  try {
    list_.assign(text, text + length);
    std::int32_t units = 0;
    const char16_t* wide = TextToWideCounted(reinterpret_cast<const char*>(text),
                                             static_cast<std::int64_t>(length), nullptr, &units);
    wide_.assign(wide, static_cast<std::size_t>(units));
    std::vector<OptionEntry> options;
    std::size_t i = 0;
    while (i < wide_.size() && wide_[i] == kByteOrderMark) ++i;
    const std::size_t n = wide_.size();
    while (true) {
      while (i < n && IsOptionSpace(wide_[i])) ++i;
      if (i >= n) break;
      std::size_t end = i;
      while (end < n && !IsOptionSpace(wide_[end])) ++end;
      OptionEntry entry;
      entry.codeStart = static_cast<std::int32_t>(i);
      // The first equals sign divides, so "A=B=C" has code A and label "B=C". Without one, code
      // and label are the same characters.
      const std::size_t equals = std::u16string_view(wide_).substr(i, end - i).find(u'=');
      if (equals == std::u16string_view::npos) {
        entry.codeLength = static_cast<std::int32_t>(end - i);
        entry.labelStart = entry.codeStart;
        entry.labelLength = entry.codeLength;
      } else {
        entry.codeLength = static_cast<std::int32_t>(equals);
        entry.labelStart = static_cast<std::int32_t>(i + equals + 1);
        entry.labelLength = static_cast<std::int32_t>(end - (i + equals + 1));
      }
      options.push_back(entry);
      i = end;
    }
    options_ = std::move(options);
    return true;
  } catch (const std::bad_alloc&) {
    // Out of memory can strike when the list is already replaced but the entries are not, so all
    // three are emptied to keep positions and text in step.
    list_.clear();
    wide_.clear();
    options_.clear();
    return false;
  }
}

std::u16string_view OptionListControl::optionCode(int index) const {
  if (index < 0 || index >= optionCount()) return {};
  const OptionEntry& e = options_[std::size_t(index)];
  return std::u16string_view(wide_).substr(std::size_t(e.codeStart), std::size_t(e.codeLength));
}

std::u16string_view OptionListControl::optionLabel(int index) const {
  if (index < 0 || index >= optionCount()) return {};
  const OptionEntry& e = options_[std::size_t(index)];
  return std::u16string_view(wide_).substr(std::size_t(e.labelStart), std::size_t(e.labelLength));
}

// Blanks separate options in the list, so a label writes its spaces as underscores: "No_way" is
// shown as "No way".
std::u16string OptionListControl::shownLabel(int index) const {
  std::u16string label(optionLabel(index));
  std::replace(label.begin(), label.end(), u'_', u' ');
  return label;
}

// Without term rules the code must be identical; with them TermsMatch decides, so the field's own
// rules say which spellings are equal.
bool OptionListControl::matchesCode(int index, const char16_t* wide, std::size_t length,
                                    TermRules* rules) const {
  const std::u16string_view code = SkipMark(optionCode(index));
  const std::u16string_view value = SkipMark(std::u16string_view(wide, length));
  if (rules == nullptr) return code == value;
  return TermsMatch(rules, code.data(), code.size(), value.data(), value.size());
}

// Leaves one option marked, or none when index is out of range, such as -1.
void OptionListControl::markChosen(int index) {
  for (int i = 0; i < optionCount(); ++i) {
    options_[std::size_t(i)].chosen = i == index;
    options_[std::size_t(i)].chosenIndexed = false;
  }
}

// Rebuilds the marks from the field's cells and returns the first marked option in list order, not
// in the order of the values, or -1. Values that match no option are passed over.
int OptionListControl::readChosen(const TextCell* cells, std::int32_t count, bool utf8,
                                  TermRules* rules) {
  for (OptionEntry& e : options_) e.chosen = e.chosenIndexed = false;
  std::int32_t i = 0;
  while (i < count) {
    while (i < count && IsSeparatorCell(cells[i])) ++i;
    if (i >= count) break;
    std::int32_t end = i;
    while (end < count && !IsSeparatorCell(cells[end])) ++end;
    const std::int32_t compared = std::min(end - i, kValueChunk);
    const std::u16string value = CellsToWide(cells + i, compared, utf8);
    for (int k = 0; k < optionCount(); ++k) {
      if (!matchesCode(k, value.data(), value.size(), rules)) continue;
      options_[std::size_t(k)].chosen = true;
      // The style of a value's first cell stands for the whole value.
      if ((CellAttribute(cells[i]) & 3) == kStyleIndexed) {
        options_[std::size_t(k)].chosenIndexed = true;
      }
      // A value marks the first option that matches; a later option with the same code stays
      // unmarked.
      break;
    }
    i = end;
  }
  for (int k = 0; k < optionCount(); ++k) {
    if (options_[std::size_t(k)].chosen) return k;
  }
  return -1;
}

// Appends to out, so callers can add a code after other cells. There is one cell per byte: a
// letter such as U+00E9 takes two cells in UTF-8 and one in Windows-1252. An index out of range
// appends nothing.
bool OptionListControl::codeCells(int index, bool utf8, std::uint8_t style,
                                  std::vector<TextCell>* out) const {
  const std::u16string_view code = SkipMark(optionCode(index));
  std::string bytes;
  if (utf8) {
    bytes = Utf16ToUtf8(code);
  } else {
    bytes.resize(code.size());
    WideToWindows1252(code.data(), reinterpret_cast<std::uint8_t*>(bytes.data()),
                      static_cast<std::int64_t>(code.size()));
  }
  for (const char c : bytes) out->push_back(MakeCell(static_cast<std::uint8_t>(c), style));
  return true;
}

// Replaces the field's whole value by the option's code; an index out of range has no code and so
// empties the field.
int OptionListControl::setSingleOption(const OptionFieldState& field, AttributedText* text,
                                       int index) {
  if (text == nullptr || !OptionChangeAllowed(field)) return 0;
  try {
    std::vector<TextCell> cells;
    codeCells(index, text->utf8() != 0, CodeStyle(field), &cells);
    if (text->setCells(cells.data(), static_cast<std::int32_t>(cells.size())) == 0) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Reached after the text has accepted the cells, so a failed change leaves the marks as they
  // were.
  markChosen(index);
  return 1;
}

int OptionListControl::toggleOption(const OptionFieldState& field, AttributedText* text, int index,
                                    bool on) {
  if (text == nullptr || !OptionChangeAllowed(field) || index < 0 || index >= optionCount())
    return 0;
  const bool utf8 = text->utf8() != 0;
  const TextCell* cells = text->cells();
  const std::int32_t count = text->length();
  try {
    // Walks the values: a value that matches is kept when switching on
    // (nothing to add) and dropped with the separator before it when
    // switching off (the first value takes the separators after it).
    std::vector<TextCell> kept;
    kept.reserve(std::size_t(std::max(count, 0)) + 64);
    bool found = false;
    std::int32_t i = 0;
    while (i < count) {
      std::int32_t end = i;
      while (end < count && !IsSeparatorCell(cells[end])) ++end;
      // Separators are copied one by one, which keeps those between the remaining values as they
      // were.
      if (end == i) {
        kept.push_back(cells[i]);
        ++i;
        continue;
      }
      const std::u16string value = CellsToWide(cells + i, end - i, utf8);
      const bool match = matchesCode(index, value.data(), value.size(), field.rules);
      if (match) found = true;
      if (match && !on) {
        if (i > 0) {
          kept.pop_back();  // the separator just before the value
          i = end;
        } else {
          i = end;
          while (i < count && IsSeparatorCell(cells[i])) ++i;
        }
        continue;
      }
      kept.insert(kept.end(), cells + i, cells + end);
      i = end;
    }
    // A value already present is not added twice. Otherwise the code goes to the end, after a
    // separator when other cells come before it: A and B with C switched on become A, B, C.
    if (on && !found) {
      const std::uint8_t style = CodeStyle(field);
      if (!kept.empty()) {
        // The separator character goes with the style: 2 for an indexed field, 3 for a normal one.
        const std::uint8_t separator = style == kStyleIndexed ? 2 : 3;
        kept.push_back(MakeCell(separator, style));
      }
      codeCells(index, utf8, style, &kept);
    }
    if (text->setCells(kept.data(), static_cast<std::int32_t>(kept.size())) == 0) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The marks follow the stored value without another readChosen.
  options_[std::size_t(index)].chosen = on;
  options_[std::size_t(index)].chosenIndexed = on && CodeStyle(field) == kStyleIndexed;
  if (!isMultiChoice() && on) markChosen(index);
  return 1;
}

// A width is the mark, a gap of a third of it and the label, rounded up to whole characters: with
// a box of 12, a label of 50 and characters of 7, 66 becomes 70. The font must already be selected
// in dc.
void OptionListControl::measure(DcHandle dc, int box, int charWidth) {
  const int c = std::max(charWidth, 1);
  for (int i = 0; i < optionCount(); ++i) {
    Size size{};
    if (!GetTextExtentPoint32(dc, shownLabel(i), &size)) size = Size{};
    const int width = box * 4 / 3 + size.cx;
    options_[std::size_t(i)].width = (width + c - 1) / c * c;
  }
}

// Sets widths without a device context; if the lists differ in length, the surplus on either side
// is ignored.
void OptionListControl::setWidths(const std::vector<int>& widths) {
  for (std::size_t i = 0; i < options_.size() && i < widths.size(); ++i) {
    options_[i].width = widths[i];
  }
}

// Fills lines from left to right with one character between options. With a width of 100, a gap of
// 5 and options of 40, the first two stand at 0 and 45, and the third would end at 130 and so
// starts the next line.
void OptionListControl::placePacked(const Rect& rect, int charWidth, int lineHeight) {
  int x = rect.left;
  int y = rect.top;
  for (OptionEntry& e : options_) {
    if (x + e.width > rect.right) {
      x = rect.left;
      y += lineHeight;
    }
    e.x = x;
    e.y = y;
    x += e.width + charWidth;
  }
}

void OptionListControl::placeList(const Rect& rect, int lineHeight) {
  int y = rect.top;
  for (OptionEntry& e : options_) {
    e.x = rect.left;
    e.y = y;
    y += lineHeight;
  }
}

// Finds the largest number of columns that lets the options line up, or returns 0 for the caller
// to use a list. With right edge 85, gap 5 and widths 20, 30, 40, 30 the first row holds two
// options at 0 and 25; the third is too wide for its column and moves the second to 45, where the
// fourth ends at 75, so two columns fit.
int OptionListControl::placeTable(const Rect& rect, int charWidth, int lineHeight) {
  const int n = optionCount();
  int columns = n;
  while (true) {
    // The first row: as many of options 0 .. columns - 1 as fit.
    int x = rect.left;
    for (int j = 0; j < columns; ++j) {
      OptionEntry& e = options_[std::size_t(j)];
      if (x + e.width > rect.right) {
        // Fewer than two options in the first row make no table.
        if (j < 2) return 0;
        columns = j;
        break;
      }
      e.x = x;
      e.y = rect.top;
      x += e.width + charWidth;
    }
    // Later rows under the first row's columns, which move right to make
    // room; once the last column passes the right edge, one column less.
    bool fits = true;
    bool again = true;
    while (again && fits) {
      again = false;
      const OptionEntry& last = options_[std::size_t(columns - 1)];
      // Tested again after each shift, which is also what ends the loop: columns move to the right
      // until nothing overlaps or the last one passes the edge.
      if (last.x + last.width > rect.right) {
        fits = false;
        break;
      }
      for (int j = columns; j < n; ++j) {
        const int k = j % columns;
        OptionEntry& e = options_[std::size_t(j)];
        e.x = options_[std::size_t(k)].x;
        e.y = rect.top + (j / columns) * lineHeight;
        if (k < columns - 1) {
          // How far this option and the gap reach into the next column. That column and those
          // after it move by as much, and the rows are checked again from the start.
          const int f = e.x + charWidth + e.width - options_[std::size_t(k + 1)].x;
          if (f > 0) {
            for (int m = k + 1; m < columns; ++m) options_[std::size_t(m)].x += f;
            again = true;
            break;
          }
        } else if (e.x + e.width > rect.right) {
          fits = false;
          break;
        }
      }
    }
    if (fits) return columns;
    if (columns <= 2) return 0;
    // The next attempt places the first row anew from the left edge, which undoes the shifts made
    // here.
    --columns;
  }
}

int OptionListControl::layoutOptions(const Rect& rect, int charWidth, int lineHeight) {
  columns_ = 1;
  if (options_.empty()) return columns_;
  switch (layout_) {
    case kOptionsTable: {
      const int columns = placeTable(rect, charWidth, lineHeight);
      if (columns > 0) {
        columns_ = columns;
      } else {
        // placeTable has already written some positions when it gives up; the list overwrites them
        // for every option.
        placeList(rect, lineHeight);
      }
      break;
    }
    case kOptionsList:
      placeList(rect, lineHeight);
      break;
    // A layout value other than table or list is packed.
    default:
      placePacked(rect, charWidth, lineHeight);
      break;
  }
  return columns_;
}

// Uses the positions and widths of the last layout, so options must have been placed first. The
// right and bottom edges are outside, and where options overlap the later one wins, as it is drawn
// on top.
int OptionListControl::hitTest(int x, int y, int lineHeight) const {
  for (int i = optionCount() - 1; i >= 0; --i) {
    const OptionEntry& e = options_[std::size_t(i)];
    if (x >= e.x && x < e.x + e.width && y >= e.y && y < e.y + lineHeight) return i;
  }
  return -1;
}

void OptionListControl::drawOptions(DcHandle dc, const Rect& rect, const OptionDrawing& drawing) {
  // Widths come before positions, because placing depends on them; both are done anew at each
  // drawing, for the font now in dc.
  measure(dc, drawing.box, drawing.charWidth);
  layoutOptions(rect, drawing.charWidth, drawing.lineHeight);
  const int box = drawing.box;
  const GdiHandle outlinePen = CreatePen(0, 1, drawing.outline);
  const GdiHandle chosenPen = CreatePen(0, 1, drawing.chosen);
  const GdiHandle chosenBrush = CreateSolidBrush(drawing.chosen);
  const GdiHandle oldPen = SelectObject(dc, outlinePen);
  const GdiHandle oldBrush = SelectObject(dc, drawing.background);
  for (int i = 0; i < optionCount(); ++i) {
    const OptionEntry& e = options_[std::size_t(i)];
    // The mark's outline, its inside in the background.
    SelectObject(dc, outlinePen);
    // Selected again for each option, because a chosen one leaves its own pen or brush in the DC.
    SelectObject(dc, drawing.background);
    if (isMultiChoice()) {
      Rectangle(dc, e.x, e.y, e.x + box, e.y + box);
    } else {
      Ellipse(dc, e.x, e.y, e.x + box, e.y + box);
    }
    if (e.chosen) {
      SelectObject(dc, chosenPen);
      if (isMultiChoice()) {
        // LineTo leaves out its end point, so both strokes aim one step past the box to fill its
        // corners.
        MoveToEx(dc, e.x, e.y, nullptr);
        LineTo(dc, e.x + box, e.y + box);
        MoveToEx(dc, e.x + box - 1, e.y, nullptr);
        LineTo(dc, e.x - 1, e.y + box);
      } else {
        SelectObject(dc, chosenBrush);
        // With a box of 12 the inset is 3, which leaves a dot 6 wide in the middle.
        const int inset = box / 4;
        Ellipse(dc, e.x + inset, e.y + inset, e.x + box - inset, e.y + box - inset);
      }
    }
    // The label starts at the offset that measure added to its width, so the two must change
    // together.
    TextOut(dc, e.x + box * 4 / 3, e.y, shownLabel(i));
  }
  // The old objects go back first: a pen or brush still selected in a DC must not be deleted.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(outlinePen);
  DeleteObject(chosenPen);
  DeleteObject(chosenBrush);
}

void OptionListControl::drawChoice(DcHandle dc, const Rect& rect, const ChoiceDrawing& drawing) {
  FillRect(dc, rect, drawing.background);
  const auto chosen =
      std::find_if(options_.begin(), options_.end(), [](const OptionEntry& e) { return e.chosen; });
  // With no option chosen the field stays blank, without an arrow even when one is asked for.
  if (chosen == options_.end()) return;
  const int index = static_cast<int>(chosen - options_.begin());
  const int oldMode = SetBkMode(dc, kTransparent);
  const std::uint32_t oldAlign = GetTextAlign(dc);
  if (drawing.arrowShown) {
    LogFont arrow;
    arrow.height = drawing.lineHeight;
    arrow.weight = 400;
    arrow.charSet = kSymbolCharset;
    arrow.pitchAndFamily = kVariablePitch;
    // Marlett is a symbol font, so the "7" drawn below appears as a symbol and not as a digit.
    const std::u16string face = u"Marlett";
    face.copy(arrow.faceName, face.size());
    FontCacheEntry* entry = nullptr;
    const GdiHandle font = CreateFontIndirectCached(arrow, &entry);
    if (font != 0) {
      const GdiHandle oldFont = SelectObject(dc, font);
      const ColorRef oldColour = SetTextColor(dc, drawing.arrow);
      SetTextAlign(dc, kTaRight | kTaTop);
      TextOut(dc, rect.right, rect.top, u"7");
      SetTextColor(dc, oldColour);
      SelectObject(dc, oldFont);
    }
    // A font from the cache is given back to the cache; one that came without an entry belongs to
    // this function and is deleted. Either happens after the old font is selected again.
    if (entry != nullptr) {
      FontCache::releaseEntry(entry);
    } else if (font != 0) {
      DeleteObject(font);
    }
  }
  const ColorRef oldColour = SetTextColor(dc, drawing.text);
  SetTextAlign(dc, kTaLeft | kTaTop);
  TextOut(dc, rect.left, rect.top, shownLabel(index));
  SetTextColor(dc, oldColour);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
}

// Gathers what OptionChangeAllowed and the matching need. Without a file, or with a field number
// outside it, the default state is returned; without a record, received keeps its default.
OptionFieldState FieldStateFor(const OptionListControl& control, TextGenerator* generator) {
  OptionFieldState state;
  FormatFile* file = control.formatFile();
  const int field = control.field();
  if (file == nullptr || field < 0 || field >= file->getFieldCount()) return state;
  state.inFile = true;
  state.attributes = file->attributes(field);
  state.rules = std::as_const(*file).termRules();
  auto* header = generator != nullptr ? generator->record() : nullptr;
  auto* record = header != nullptr ? header->record() : nullptr;
  if (record != nullptr) {
    const auto number = static_cast<std::uint16_t>(field);
    state.received =
        record->fieldState(number) >= kFieldReceived || record->findFieldEntry(number) != nullptr;
  }
  return state;
}

// Returns the first chosen option, or -1 both when none is chosen and when reading fails. A
// failure leaves the earlier marks in place, while an empty field goes through readChosen and
// clears them.
int ReadChosenOptions(OptionListControl* control, TextGenerator* generator) {
  if (control == nullptr || generator == nullptr) return -1;
  if (generator->refreshStatus() != kStatusOk) return -1;
  TextSource* source = generator->fieldText();
  if (source == nullptr) return -1;
  // The field's text follows its item's label.
  const FormatItem* item = generator->currentItemObject();
  const auto label =
      static_cast<std::int32_t>(item != nullptr ? item->textLength(generator->unicode()) : 0);
  // With a label of 6 cells in a text of 20, the value is the 14 cells from position 6. A label as
  // long as the text leaves nothing to read.
  const std::int32_t length = source->length() - label;
  std::vector<TextCell> cells(static_cast<std::size_t>(std::max(length, 0)));
  std::int32_t delivered = 0;
  if (length > 0 && source->readCells(cells.data(), label, length, &delivered) != kStatusOk) {
    return -1;
  }
  FormatFile* file = control->formatFile();
  return control->readChosen(cells.data(), delivered, generator->unicode(),
                             file != nullptr ? std::as_const(*file).termRules() : nullptr);
}

namespace {

// Runs change on the field's editable value in the generator's record,
// once the field may change; the generator reads the new value next time.
template <typename Change>
int ChangeFieldValue(OptionListControl* control, TextGenerator* generator, Change change) {
  if (control == nullptr) return 0;
  // The permission is checked before the record is asked for an editable value, so a refused
  // change does not touch the record.
  const OptionFieldState state = FieldStateFor(*control, generator);
  if (!OptionChangeAllowed(state)) return 0;
  RRecord* record = generator->record() != nullptr ? generator->record()->record() : nullptr;
  AttributedText* text = nullptr;
  if (record == nullptr ||
      record->getFieldValue(&text, static_cast<std::uint16_t>(control->field())) != kStatusOk ||
      text == nullptr) {
    return 0;
  }
  const int done = change(state, text);
  // Invalidated after a successful change alone; a refused one leaves the generator's text valid.
  if (done != 0) generator->invalidate();
  return done;
}

}  // namespace

int SetSingleOption(OptionListControl* control, TextGenerator* generator, int index) {
  return ChangeFieldValue(control, generator,
                          [&](const OptionFieldState& state, AttributedText* text) {
                            return control->setSingleOption(state, text, index);
                          });
}

int ToggleOption(OptionListControl* control, TextGenerator* generator, int index, bool on) {
  return ChangeFieldValue(control, generator,
                          [&](const OptionFieldState& state, AttributedText* text) {
                            return control->toggleOption(state, text, index, on);
                          });
}

// Returns a new control that the caller owns, or null when the name is none of the three kinds. If
// the list cannot be parsed for lack of memory, the control still exists, with no options.
OptionListControl* CreateInputFieldControl(std::string_view name, const std::uint8_t* list,
                                           std::size_t listSize, bool native,
                                           const std::uint8_t* settings, std::size_t settingsSize,
                                           FormatFile* file, int field) {
  const int kind = OptionKindFromName(name);
  if (kind < 0) return nullptr;
  auto* control = new OptionListControl(kind, file, field);
  (void)control->parse(list, list != nullptr ? listSize : 0);
  control->setListIsNative(native);
  if (kind != kOptionComboBox) {
    // Missing settings mean the packed layout.
    control->setLayout(settings != nullptr && settingsSize > 0 ? settings[0] : kOptionsPacked);
  }
  return control;
}

OptionDrawing OptionDrawingFor(FontSet* set, DcHandle reference) {
  OptionDrawing drawing;
  if (set == nullptr) return drawing;
  const int ascent = set->words[kWordAscent];
  const int perInchY = GetDeviceCaps(reference, kLogPixelsY);
  // Scales the font's ascent by the ratio of the two resolutions: an ascent of 12 at 300 across
  // and 600 down gives 6. A vertical resolution of 0 would divide by zero, so the ascent is used
  // as it is.
  drawing.box = perInchY > 0 ? ascent * GetDeviceCaps(reference, kLogPixelsX) / perInchY : ascent;
  // At least 1, as for the line height, so that a font set with zero sizes still gives usable
  // steps.
  drawing.charWidth = std::max(set->words[kWordNominalWidth], 1);
  drawing.lineHeight = std::max(set->words[kWordLineHeight], 1);
  drawing.background = static_cast<GdiHandle>(set->words[kWordBrushes + 1]);
  drawing.outline = set->description.textColours[kStyleNormal];
  drawing.chosen = set->description.textColours[kStyleIndexed];
  return drawing;
}

void DrawOptionControl(OptionListControl* control, DrawingSurface* surface, const Rect& rect,
                       TextGenerator* generator, FontSet* set, std::uint32_t flags) {
  if (control == nullptr || surface == nullptr || set == nullptr) return;
  if (surface->isRectVisible(rect) == 0) return;
  // Must come before the chosen options are read, since they are taken from the generator's
  // current field.
  if (generator != nullptr) generator->selectField(control->field());
  FillWithFontSetBrush(surface, rect, set, 1);
  const DcHandle dc = surface->outputDc;
  const OptionDrawing drawing = OptionDrawingFor(set, surface->referenceDc);
  (void)ReadChosenOptions(control, generator);
  if (control->kind() == kOptionComboBox) {
    const auto& options = control->options();
    const auto chosen =
        std::find_if(options.begin(), options.end(), [](const OptionEntry& e) { return e.chosen; });
    const std::uint8_t style =
        chosen != options.end() && chosen->chosenIndexed ? kStyleIndexed : kStyleNormal;
    // Puts the style's font in the DC before the label is drawn; an indexed value thus gets its
    // own font and colour.
    surface->setStyle(style, set);
    ChoiceDrawing choice;
    choice.background = drawing.background;
    choice.text = set->description.textColours[style];
    choice.arrow = GetSysColor(kColorCaptionText);
    choice.lineHeight = drawing.lineHeight;
    // The arrow appears when the face is drawn with the flag for the current record in editing.
    choice.arrowShown = (flags & kFaceEditCurrent) != 0;
    control->drawChoice(dc, rect, choice);
  } else {
    // Selected before drawOptions, which measures the labels in the font it finds in the DC.
    surface->setStyle(0, set);
    const int oldMode = SetBkMode(dc, kTransparent);
    control->drawOptions(dc, rect, drawing);
    SetBkMode(dc, oldMode);
  }
  surface->resetStyle();
}

// Returns false when the field has no option control, so that the caller can draw it another way.
// True means that the control was found, even if its rectangle was not visible and nothing was
// painted.
bool PaintOptionFieldControl(DrawingSurface* surface, const Rect& rect, TextGenerator* generator,
                             FontSet* set, std::uint32_t flags, int field) {
  if (surface == nullptr || generator == nullptr || set == nullptr || field < 0 ||
      field >= kFirstMergeNumber) {
    return false;
  }
  auto* control =
      dynamic_cast<OptionListControl*>(Format::getFieldControl(generator->format(), field));
  if (control == nullptr) return false;
  DrawOptionControl(control, surface, rect, generator, set, flags);
  return true;
}

}  // namespace norvane::formats
