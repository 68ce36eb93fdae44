/*
 * Chooses the set of input, selection and drag handlers for a field by the field's kind.
 * FieldKindOf derives the kind from the window's layout and format file, and a table maps it to an
 * installed handler, or to a shared default when the slot is empty. The base methods are that
 * default: nearly all do nothing and return 0, while key and character input is refused. The table
 * is plain global state without locking, and it does not own the handlers, so an installed one
 * must outlive its place in it.
 */
#include "Client/Program/Source/windows/FieldFunctions.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {
namespace {

// An OLE object field is defined with this bit.
constexpr std::uint16_t kFieldObjectBit = 0x20;
// Used with HasBits, which wants every bit of the mask: the object bit on a field that is not
// defined does not make an object field.
constexpr std::uint16_t kObjectFieldBits = formats::kFieldDefined | kFieldObjectBit;
constexpr std::uint16_t kPictureFieldBits = formats::kFieldDefined | formats::kFieldKey;

FieldFunctions* g_handlers[kFieldKindCount] = {};

bool HasBits(std::uint16_t word, std::uint16_t bits) { return (word & bits) == bits; }

}  // namespace

int FieldFunctions::delayedClick(PerWindow*) { return 0; }
int FieldFunctions::cancelMode(PerWindow*) { return 0; }
int FieldFunctions::closeCaret(PerWindow*, int) { return 0; }
int FieldFunctions::copySelection(PerWindow*, bool, bool) { return 0; }
int FieldFunctions::endSelection(PerWindow*) { return 0; }
int FieldFunctions::selectAt(PerWindow*, int, int, int, int, bool) { return 0; }
int FieldFunctions::showSelection(PerWindow*, bool) { return 0; }
int FieldFunctions::extendSelectionTo(PerWindow*, int, int) { return 0; }
int FieldFunctions::queryDrop(PerWindow*, int, std::uint32_t) { return kDropNone; }
int FieldFunctions::dropHere(PerWindow*, int) { return 0; }
std::uint32_t FieldFunctions::queryPaste(PerWindow*) { return 0; }
int FieldFunctions::showCaret(PerWindow*, bool, bool) { return 0; }
int FieldFunctions::keyDown(PerWindow*, std::uint32_t, LParam) { return kInputRefused; }
int FieldFunctions::charInput(PerWindow*, std::uint32_t, LParam) { return kInputRefused; }

// Narrows the character to one Windows-1252 byte and passes it to charInput, so a handler for
// 8-bit input serves both. U+20AC arrives there as 0x80; U+4E00 has no such byte and is refused.
int FieldFunctions::unicodeCharInput(PerWindow* window, std::uint32_t character, LParam lParam) {
  // Comes before the cast, which would cut U+10041 down to 0x0041 and type an "A".
  if (character > 0xFFFF) return kInputRefused;
  const char16_t unit = static_cast<char16_t>(character);
  if (WideFitsWindows1252(&unit, 1) == 0) return kInputRefused;
  std::uint8_t ansi = 0;
  WideToWindows1252(&unit, &ansi, 1);
  return charInput(window, ansi, lParam);
}

int FieldFunctions::fieldDoubleClick(PerWindow*, int, int, int, int) { return 0; }
int FieldFunctions::fieldClick(PerWindow*, int, int, int, int) { return 0; }
int FieldFunctions::click(PerWindow*, int, int, int, int, bool) { return 0; }
int FieldFunctions::shiftClick(PerWindow*, int, int, int, int) { return 0; }
int FieldFunctions::doubleClick(PerWindow*, std::uint32_t, int, int) { return 0; }
int FieldFunctions::ctrlClick(PerWindow*, int, int, int, int, bool) { return 0; }
int FieldFunctions::rightButtonDown(PerWindow*, int, int, int, int) { return 0; }
int FieldFunctions::contextMenuAt(PerWindow*, int, int, int, int, int, int) { return 0; }
int FieldFunctions::contextMenuAtCaret(PerWindow*) { return 0; }
int FieldFunctions::setCursor(PerWindow*, int, int, int, int) { return 0; }
int FieldFunctions::dropData(PerWindow*, IDataObject*, int) { return 0; }
int FieldFunctions::command(PerWindow*, std::uint32_t) { return 0; }
std::uint32_t FieldFunctions::commandState(PerWindow*, std::uint32_t) { return 0; }
int FieldFunctions::hasSelection(PerWindow*) { return 0; }
int FieldFunctions::placeCaretAt(PerWindow*, int, int) { return 0; }
int FieldFunctions::ctrlDoubleClick(PerWindow*, int, int, bool) { return 0; }
int FieldFunctions::resetSelectionToCaret(PerWindow*) { return 0; }
// Unlike its neighbours this answers 1: without a handler for the kind, every point counts as
// inside the selection.
int FieldFunctions::isInSelection(PerWindow*, int, int) { return 1; }
IDataObject* FieldFunctions::makeDataObject(PerWindow*) { return nullptr; }
int FieldFunctions::enterField(PerWindow*) { return 0; }
int FieldFunctions::leaveField(PerWindow*, formats::TextGenerator*) { return 0; }

// Built on the first call and shared by all kinds that have no handler of their own.
FieldFunctions& DefaultFieldFunctions() {
  static FieldFunctions defaults;
  return defaults;
}

FieldFunctions& FieldFunctionsOfKind(int kind) {
  // The range is tested before the table is read, so a kind outside it gets the default.
  if (kind < 0 || kind >= kFieldKindCount || g_handlers[kind] == nullptr) {
    return DefaultFieldFunctions();
  }
  return *g_handlers[kind];
}

// Returns the handler it replaces, so a caller can put it back later. Null as handler empties the
// slot and brings back the default; null as result means an empty slot or a kind out of range.
FieldFunctions* InstallFieldFunctions(int kind, FieldFunctions* handler) {
  if (kind < 0 || kind >= kFieldKindCount) return nullptr;
  FieldFunctions* previous = g_handlers[kind];
  g_handlers[kind] = handler;
  return previous;
}

// The order of the tests decides when several apply: object, then picture, then control, then
// text. An object field that also has a control in the layout is therefore an object.
int FieldKindOf(const PerWindow* window, int field) {
  const formats::Format* layout = LayoutOf(window);
  const formats::FormatFile* file = FormatFileOf(window);
  const bool control = formats::Format::hasFieldControl(layout, field);
  if (file == nullptr) return control ? kFieldKindControl : kFieldKindText;
  const std::uint16_t word = file->attributes(field);
  // Leaves out field 0 and numbers past the end, whose attribute word is not to decide the kind.
  const bool ordinary = field >= 1 && field < file->getFieldCount();
  if (ordinary && HasBits(word, kObjectFieldBits)) return kFieldKindObject;
  // The key field is a picture whatever its attribute bits say. Testing field >= 0 keeps a field
  // of -1 from matching should keyField() be -1 as well.
  if ((field >= 0 && field == file->keyField()) || (ordinary && HasBits(word, kPictureFieldBits))) {
    return kFieldKindPicture;
  }
  return control ? kFieldKindControl : kFieldKindText;
}

FieldFunctions& FieldFunctionsFor(const PerWindow* window, int field) {
  return FieldFunctionsOfKind(FieldKindOf(window, field));
}

}  // namespace norvane::windows
