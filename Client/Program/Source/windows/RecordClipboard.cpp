/*
 * Moves record and field text between the field editors, the clipboard, data objects and text
 * files. Copying goes through PutRecordOnClipboard, which opens and empties the clipboard, puts a
 * private block and plain text on it, may add a DDE link, and closes it. Pasting goes through
 * PasteIntoField, which hands one format at a time to pasteFormat; that decodes the bytes and
 * replaces a range of the edited field. The insert helpers answer with the position after the new
 * text, or -1. The helpers that read or put clipboard blocks need the clipboard to be open
 * already.
 */
#include "Client/Program/Source/windows/RecordClipboard.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/RtfToText.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/files/TextFiles.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/windows/ClipboardBlocks.h"
#include "Client/Program/Source/windows/DataObjectText.h"
#include "Client/Program/Source/windows/DdeBlocks.h"
#include "Client/Program/Source/windows/EditState.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/FieldTextReplacement.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kAttributeObject = 0x20;
constexpr std::uint32_t kAttributeDefined = 0x80;
constexpr const char* kPasteFromFileKey = "Paste From File";
// Counts the closing NUL, so the longest folder kept has 259 bytes.
constexpr std::size_t kMostDirectoryBytes = 260;
// Explorer style, long names, the file must exist, no read-only box, Help.
constexpr std::uint32_t kLoadFromFileDialogFlags = 0x281015;

// Both bits must be set: 0xA0 passes, while 0x20 without 0x80 does not make the field an object.
bool isObjectAttribute(std::uint16_t attributes) {
  return (attributes & (kAttributeDefined | kAttributeObject)) ==
         (kAttributeDefined | kAttributeObject);
}

// Puts bytes on the open clipboard in a block of their own; false when
// the block cannot be had or the clipboard refuses it.
bool putBytes(std::uint32_t format, const void* bytes, std::size_t size) {
  HGLOBAL block = GlobalFromBytes(bytes, size);
  if (block == nullptr) return false;
  // Once the clipboard accepts the block it belongs to the system and must not be freed here; only
  // a refused block is still ours.
  if (SetClipboardData(format, block) == nullptr) {
    GlobalFree(block);
    return false;
  }
  return true;
}

// The plain text block: CF_UNICODETEXT for a Unicode record, else CF_TEXT,
// each with its NUL.
std::uint32_t plainTextBlock(const std::string& bytes, bool unicode, std::string* block) {
  if (unicode) {
    const std::u16string text = Utf8ToUtf16(bytes);
    // The size is in bytes and takes in the terminator: "ab" gives 3 units, 6 bytes.
    block->assign(reinterpret_cast<const char*>(text.c_str()),
                  (text.size() + 1) * sizeof(char16_t));
    return CF_UNICODETEXT;
  }
  block->assign(bytes.c_str(), bytes.size() + 1);
  return CF_TEXT;
}

bool putPlainText(const std::string& bytes, bool unicode) {
  std::string block;
  const std::uint32_t format = plainTextBlock(bytes, unicode, &block);
  return putBytes(format, block.data(), block.size());
}

// A field counts as shown when the format has an item for it and it is not marked hidden; without
// a format nothing is shown.
bool shownByFormat(formats::Format* format, formats::FormatFile* file, int field) {
  return format != nullptr && format->findFieldItem(field) != nullptr &&
         (file->attributes(field) & formats::kFieldHidden) == 0;
}

// The count is forced to 0 whenever the result is null, so callers can form the range from cells
// to cells + count without a test of their own.
const TextCell* cellsOf(RRecord* record, int field, std::int32_t* count) {
  *count = 0;
  if (record == nullptr) return nullptr;
  const TextCell* cells = record->fieldCells(static_cast<std::uint16_t>(field), count);
  if (cells == nullptr) *count = 0;
  return cells;
}

// The whole record: the block of every named field and the plain text of
// those the format shows, each with CR LF.
bool putWholeRecord(RRecord* record, formats::Format* format, formats::FormatFile* file,
                    std::uint32_t recordFormat) {
  const bool unicode = record != nullptr && record->isUnicode();
  RecordBlockWriter writer(unicode);
  std::string plain;
  for (const std::int16_t field : file->fieldOrder()) {
    const char* name = file->getFieldName(field);
    // A field without a name is left out altogether, because a paste finds its cells in the block
    // by name.
    if (name == nullptr || *name == '\0') continue;
    if (!shownByFormat(format, file, field)) {
      // A field the format does not show keeps its name in the block but none of its cells, so its
      // content does not leave through the copy.
      writer.add(name, nullptr, 0);
      continue;
    }
    std::int32_t count = 0;
    const TextCell* cells = cellsOf(record, field, &count);
    std::vector<TextCell> copy(cells, cells + count);
    writer.add(name, copy.data(), count);
    // Object fields travel in the record block alone; their cells are not turned into plain text.
    if (!isObjectAttribute(file->attributes(field))) {
      plain += CellsToPlainBytes(copy.data(), count);
      plain += "\r\n";
    }
  }
  const std::vector<std::uint8_t> block = writer.finish();
  // The record block goes on first. EnumClipboardFormats lists formats in the order they were put,
  // so PasteIntoField meets this block before the field data and the text.
  bool put = putBytes(recordFormat, block.data(), block.size());
  const std::vector<std::uint8_t> empty = FieldDataBlockBytes(nullptr, 0, unicode);
  // The call stands left of the operator so that it runs even when an earlier block succeeded; one
  // accepted block is enough for success. The same order is used for the plain text.
  put = putBytes(RegisterRecordClipboardFormats().fieldData, empty.data(), empty.size()) || put;
  return putPlainText(plain, unicode) || put;
}

bool putRange(formats::TextGenerator* generator, int field, std::int32_t start, std::int32_t end,
              bool unicode) {
  RangeBlocks blocks;
  // An empty range puts nothing on the clipboard, which PutRecordOnClipboard has emptied by then.
  if (!MakeRangeBlocks(generator, field, start, end, unicode, &blocks)) return false;
  bool put = putBytes(RegisterRecordClipboardFormats().fieldData, blocks.fieldData.data(),
                      blocks.fieldData.size());
  return putBytes(blocks.textFormat, blocks.text.data(), blocks.text.size()) || put;
}

// The block the clipboard holds in the format, as bytes; empty when none.
std::vector<std::uint8_t> clipboardBytes(std::uint32_t format) {
  HGLOBAL block = GetClipboardData(format);
  if (block == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
  std::vector<std::uint8_t> copy;
  // The block stays the clipboard's property, so it is copied and not freed. GlobalSize may exceed
  // what the owner wrote, which is why the text decoders stop at the NUL and not at the end of the
  // bytes.
  if (bytes != nullptr) copy.assign(bytes, bytes + GlobalSize(block));
  GlobalUnlock(block);
  return copy;
}

// Replaces start to end with the cells and gives the position after them: 3 cells inserted at 5
// give 8. The source is told both the encoding of the cells and that of the edited text, as the
// two can differ.
std::int32_t insertCells(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                         std::int32_t start, std::int32_t end, std::uint32_t flags,
                         const std::vector<TextCell>& cells, bool cellsUtf8) {
  CellInsertion source(cells.data(), static_cast<std::int32_t>(cells.size()), cellsUtf8,
                       EditedTextIsUtf8(editor));
  const std::int32_t inserted = ReplaceEditText(&source, notes, editor, start, end, flags);
  return inserted < 0 ? -1 : start + inserted;
}

std::int32_t insertText(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                        std::int32_t start, std::int32_t end, std::uint32_t flags,
                        const std::u16string& text) {
  const std::int32_t inserted = InsertText(notes, editor, start, end, text.data(),
                                           static_cast<std::int32_t>(text.size()), flags);
  return inserted < 0 ? -1 : start + inserted;
}

// Text of a CF_TEXT block up to its NUL: UTF-8 after a byte-order mark,
// else Windows-1252.
std::u16string decodeAnsiBlock(const std::vector<std::uint8_t>& bytes) {
  // The search for the NUL is bounded by the block, since a block from another program need not
  // contain one.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(text.substr(3));
  return AnsiToUtf16Text(text);
}

std::u16string decodeUnicodeBlock(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  // Units are put together low byte first, so 41 00 becomes 0x0041. An odd last byte is ignored: 5
  // bytes give at most two units.
  for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
    const auto unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Where the bytes of a format come from: the open clipboard, or a data
// object (which may also offer a URL and dropped files).
struct PasteSource {
  ::IDataObject* data = nullptr;
  std::vector<std::uint8_t> bytes(std::uint32_t format) const {
    // A data object, when there is one, takes the place of the clipboard entirely; the two are not
    // mixed.
    return data != nullptr ? DataObjectBytes(data, format) : clipboardBytes(format);
  }
};

// One format into the field; -2 when the format is not one a text field
// reads, so the next is tried.
std::int32_t pasteFormat(const PasteSource& from, std::uint32_t format, ReplacedTextNotes* notes,
                         const FieldEditorGeometry* editor, std::int32_t start, std::int32_t end,
                         std::uint32_t flags, formats::FormatFile* file) {
  const RecordClipboardFormats& formats = RegisterRecordClipboardFormats();
  if (format == formats.record) {
    const std::vector<std::uint8_t> bytes = from.bytes(format);
    std::vector<RecordBlockField> fields;
    bool utf8 = false;
    // A block that cannot be read gives -1 and not -2, so PasteIntoField stops there and does not
    // go on to a later format.
    if (!ReadRecordBlock(bytes.data(), bytes.size(), &fields, &utf8)) return -1;
    // The first block field whose name resolves to the edited field supplies the cells. The match
    // is made through the format file, so without one no field can match.
    for (const RecordBlockField& field : fields) {
      if (file != nullptr && file->findField(field.name, false) == editor->field)
        return insertCells(notes, editor, start, end, flags, field.cells, utf8);
    }
    // The record holds nothing for this field: the range is still removed, and start is returned
    // as a success, which keeps the clipboard loop from trying the plain text of the whole record.
    DeleteText(notes, editor, start, end, flags);
    return start;
  }
  if (format == formats.fieldData) {
    const std::vector<std::uint8_t> bytes = from.bytes(format);
    std::vector<TextCell> cells;
    bool utf8 = false;
    if (!ReadFieldDataBlock(bytes.data(), bytes.size(), &cells, &utf8)) return -1;
    return insertCells(notes, editor, start, end, flags, cells, utf8);
  }
  if (format == CF_UNICODETEXT || format == CF_TEXT) {
    const std::vector<std::uint8_t> bytes = from.bytes(format);
    if (bytes.empty()) return -1;
    const std::u16string text =
        format == CF_TEXT ? decodeAnsiBlock(bytes) : decodeUnicodeBlock(bytes);
    // Only a data object can mark its text as a URL; text from the clipboard goes in as it is,
    // without added spaces.
    if (from.data != nullptr && IsUrlDataObject(from.data))
      return InsertUrl(notes, editor, start, end, text);
    return insertText(notes, editor, start, end, flags, text);
  }
  if (format == CF_HDROP) {
    // Dropped files come only with a data object.
    if (from.data == nullptr) return -2;
    const std::vector<std::uint8_t> bytes = from.bytes(format);
    DroppedText dropped;
    if (!ReadDroppedFilesText(bytes.data(), bytes.size(), &dropped)) return -1;
    if (dropped.byUrlRule) return InsertUrl(notes, editor, start, end, dropped.text);
    return insertText(notes, editor, start, end, flags, dropped.text);
  }
  if (format == formats.richText) {
    const std::vector<std::uint8_t> bytes = from.bytes(format);
    WideTextBuffer buffer;
    const char16_t* text = nullptr;
    // The length comes back as the result and the text through the pointer; a negative length is a
    // failure and ends the paste.
    const int count = formats::RtfToText(&text, bytes.data(), bytes.size(), &buffer);
    if (count < 0) return -1;
    return insertText(
        notes, editor, start, end, flags,
        std::u16string(text != nullptr ? text : u"", static_cast<std::size_t>(count)));
  }
  return -2;
}

bool isWordCell(TextCell cell) { return !IsSeparatorChar(CellChar(cell)); }

}  // namespace

bool MakeRangeBlocks(formats::TextGenerator* generator, int field, std::int32_t start,
                     std::int32_t end, bool unicode, RangeBlocks* out) {
  // The cells are read afresh from the generator, and the blocks are filled only when the range is
  // not empty; on false, out is left as it was.
  std::vector<TextCell> cells;
  if (!ReadFieldCells(generator, field, &cells)) return false;
  const auto size = static_cast<std::int32_t>(cells.size());
  start = std::clamp(start, 0, size);
  // With 10 cells, 4 to 25 becomes 4 to 10. An end before the start is pulled up to it, so 4 to 2
  // becomes empty and is refused below.
  end = std::clamp(end, start, size);
  if (start == end) return false;
  const TextCell* range = cells.data() + start;
  out->fieldData = FieldDataBlockBytes(range, end - start, unicode);
  out->textFormat = plainTextBlock(CellsToPlainBytes(range, end - start), unicode, &out->text);
  return true;
}

const RecordClipboardFormats& RegisterRecordClipboardFormats() {
  // Registered once and kept for the life of the program. The system gives the same number for the
  // same name, so the names must stay unchanged for copies to be recognised between running
  // programs.
  static const RecordClipboardFormats formats{RegisterClipboardFormatA("Norvane Field Data"),
                                              RegisterClipboardFormatA("Norvane Record"),
                                              RegisterClipboardFormatA("Rich Text Format")};
  return formats;
}

// Turns the low cell codes into ordinary characters: the cells a, 4, b, 6, c give "a", CR LF, "b",
// a tab and "c". The result can therefore be longer or shorter than count, and codes without a
// case pass through unchanged.
std::string CellsToPlainBytes(const TextCell* cells, std::int32_t count) {
  std::string text;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t c = CellChar(cells[i]);
    switch (c) {
      // Dropped, because a NUL inside the text would end it early for whoever reads the clipboard.
      case 0:
        break;
      case 2:
      case 3:
        text.push_back(' ');
        break;
      case 4:
      case 5:
        text += "\r\n";
        break;
      case 6:
      case 7:
        text.push_back('\t');
        break;
      default:
        text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

int PutRecordOnClipboard(WindowHandle ddeSource, formats::TextGenerator* generator, int field,
                         std::int32_t start, std::int32_t end) {
  // With no record there is nothing to copy; that counts as done, and the clipboard keeps what it
  // holds.
  if (generator == nullptr || generator->record() == nullptr) return 1;
  formats::Format* format = generator->format();
  formats::FormatFile* file = format != nullptr ? std::as_const(*format).formatFile() : nullptr;
  if (file == nullptr) return 0;
  // An object field is refused before the clipboard is opened, so the former content survives. A
  // negative field means the whole record and has no attributes to look up.
  if (field >= 0 && isObjectAttribute(file->attributes(field))) return 0;
  RRecord* record = generator->record()->record();
  if (!OpenClipboardChecked(TheFrame().frameWindow, "PutRecordOnClipboard")) return 0;
  // Emptying makes the window given at opening the owner, which must come before any block is put.
  // The old content is lost from here on, even if no new block is accepted.
  EmptyClipboard();
  const bool unicode = record != nullptr && record->isUnicode();
  const bool put =
      field < 0 ? putWholeRecord(record, format, file, RegisterRecordClipboardFormats().record)
                : putRange(generator, field, start, end, unicode);
  // A DDE client pastes the copy as a link to the source window's fields.
  if (put && ddeSource != 0) {
    // The link is added last and only to a copy that succeeded; its failure does not change the
    // result.
    HGLOBAL link = BuildDdeLinkBlock(ddeSource, format, field);
    // As in putBytes, an accepted block belongs to the system and a refused one is freed here.
    if (link != nullptr && SetClipboardData(RegisterClipboardFormatA("Link"), link) == nullptr) {
      GlobalFree(link);
    }
  }
  CloseClipboardChecked();
  return put ? 1 : 0;
}

int PutWholeRecordOnClipboard(WindowHandle ddeSource, formats::TextGenerator* generator) {
  // Field -1 selects the whole record, and the two range values are then not used.
  return PutRecordOnClipboard(ddeSource, generator, -1, 0, kFieldEnd);
}

int CopyCurrentRecord(PerWindow* window) {
  if (window == nullptr) return 0;
  formats::TextGenerator* generator =
      PerWindow::getTextGenerator(window, window->currentSlotIndex());
  // The zero source window means that no DDE link is offered with this copy.
  return PutWholeRecordOnClipboard(0, generator);
}

// Gives the caret position after the pasted text, or -1 when nothing could be pasted. The internal
// -2 of pasteFormat does not reach the caller.
std::int32_t PasteIntoField(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                            std::int32_t start, std::int32_t end, std::uint32_t flags,
                            ::IDataObject* data, formats::FormatFile* file) {
  if (editor == nullptr) return -1;
  if (data != nullptr) {
    // Only the one format the object is best read in is tried.
    const std::uint32_t format = VrelGetTextFormat(data, false);
    if (format == 0) return -1;
    const std::int32_t result =
        pasteFormat(PasteSource{data}, format, notes, editor, start, end, flags, file);
    return result < 0 ? -1 : result;
  }
  if (!OpenClipboardChecked(editor->window, "PasteIntoField")) return -1;
  std::int32_t result = -1;
  // Each call takes the former format and gives the next one, and 0 ends the list; the clipboard
  // must stay open throughout.
  for (std::uint32_t format = EnumClipboardFormats(0); format != 0;
       format = EnumClipboardFormats(format)) {
    result = pasteFormat(PasteSource{}, format, notes, editor, start, end, flags, file);
    // Only -2 moves on to the next format. A position ends the search as a success, and -1 ends it
    // as a failure, so a damaged block is not replaced by a later format.
    if (result != -2) break;
  }
  CloseClipboardChecked();
  return result < 0 ? -1 : result;
}

bool ClipboardHasFieldText() {
  const RecordClipboardFormats& formats = RegisterRecordClipboardFormats();
  for (const std::uint32_t format :
       {formats.record, formats.fieldData, std::uint32_t{CF_UNICODETEXT}, std::uint32_t{CF_TEXT}}) {
    // Availability can be asked without opening the clipboard, so the common formats are answered
    // without taking it from another program.
    if (IsClipboardFormatAvailable(format)) return true;
  }
  // Files on the clipboard count when one is a text, RTF or URL file.
  if (!IsClipboardFormatAvailable(CF_HDROP) || !OpenClipboard(0)) return false;
  // The file list has to be read to be judged, which does need an open clipboard. The bytes are a
  // copy, so it is closed again before they are examined.
  const std::vector<std::uint8_t> files = clipboardBytes(CF_HDROP);
  CloseClipboard();
  return !files.empty() && HasDroppableFilesBlock(files.data(), files.size());
}

// Chooses where a URL goes so that it does not run into a word. In "see now", position 5 lies
// inside "now": the URL moves to 7, behind the word, with a space before it. At position 4 it
// stays in front of "now" and gets a space after it.
UrlPlacement PlaceUrl(const TextCell* cells, std::int32_t count, std::int32_t start,
                      std::int32_t end) {
  UrlPlacement place{start, end, false, false};
  // With no cells to look at, the range is passed back as given, without clamping and without
  // spaces.
  if (count <= 0) return place;
  start = std::clamp(start, 0, count);
  end = std::clamp(end, start, count);
  place.start = start;
  place.end = end;
  if (start > 0 && isWordCell(cells[start - 1])) {
    // After a word: past the word that end lies in, with a space before.
    if (end < count && isWordCell(cells[end])) {
      // Must be noted before end moves, since afterwards the range no longer looks empty.
      const bool empty = start == end;
      while (end < count && isWordCell(cells[end])) ++end;
      place.end = end;
      // Only an insertion point moves behind the word. A real range keeps its start, so with 5 to
      // 6 selected in "see now" the URL replaces 5 to 7, the rest of the word included.
      if (empty) place.start = end;
    }
    place.spaceBefore = true;
    return place;
  }
  // Reached when the URL begins the field or follows a separator; only its far side can then touch
  // a word.
  place.spaceAfter = end < count && isWordCell(cells[end]);
  return place;
}

std::int32_t InsertUrl(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                       std::int32_t start, std::int32_t end, const std::u16string& url) {
  std::vector<TextCell> cells;
  (void)ReadFieldCells(editor->generator, editor->field, &cells);
  // If no cells could be read, PlaceUrl gets a count of 0 and the URL goes into the range as it
  // was given.
  const UrlPlacement place =
      PlaceUrl(cells.data(), static_cast<std::int32_t>(cells.size()), start, end);
  std::u16string text;
  if (place.spaceBefore) text.push_back(u' ');
  text += url;
  if (place.spaceAfter) text.push_back(u' ');
  // The flags are 0, not the caller's replace flags, and the position returned lies behind the
  // added spaces as well.
  return insertText(notes, editor, place.start, place.end, 0, text);
}

namespace {

// The Open dialog of Load from File; false when cancelled. The folder it
// starts in and the one chosen are kept under "Paste From File".
bool chooseTextFile(WindowHandle owner, std::string* path) {
  char title[128] = {};
  LoadInstalledUiString(kTextLoadFromFile, title, sizeof title);
  char filter[256] = {};
  // One byte is held back so that the zeroed array always ends in two NULs, which the dialog needs
  // to find the end of the filter list.
  const int length = LoadInstalledUiString(kTextLoadFilter, filter, sizeof filter - 1);
  for (int i = 0; i < length; ++i) {
    // The loaded string separates its parts with bars, while the dialog wants NULs: "Text|*.txt"
    // becomes two strings, one after the other.
    if (filter[i] == '|') filter[i] = '\0';
  }
  char directory[kMostDirectoryBytes] = {};
  GetRegistryString(kPasteFromFileKey, "Directory", "", directory, sizeof directory);
  // Must start out empty, because the dialog takes the content of this buffer as the file name to
  // show first.
  char file[kMostDirectoryBytes * 2] = {};
  OpenFileNameA dialog;
  dialog.owner = owner;
  dialog.filter = filter;
  dialog.filterIndex = 1;
  dialog.file = file;
  dialog.maxFile = sizeof file;
  // Null, rather than an empty string, leaves the choice of the first folder to the dialog.
  dialog.initialDir = directory[0] != '\0' ? directory : nullptr;
  dialog.title = title;
  dialog.flags = kLoadFromFileDialogFlags;
  dialog.defExt = "TXT";
  if (!GetOpenFileNameA(&dialog)) return false;
  *path = file;
  const std::size_t slash = path->rfind('/');
  if (slash != std::string::npos) {
    // The slash is cut off except for the root: "/a/b.txt" gives "/a", but "/b.txt" gives "/" and
    // not an empty folder.
    const std::string folder = path->substr(0, slash == 0 ? 1 : slash);
    // A folder that would not fit the buffer it is read back into is not stored, and the former
    // one stays.
    if (folder.size() < kMostDirectoryBytes)
      (void)SetRegistryString(kPasteFromFileKey, "Directory", folder.c_str(), nullptr);
  }
  return true;
}

void tellLoadFailure(WindowHandle owner, HRESULT status, const std::string& path) {
  char16_t caption[128] = {};
  LoadInstalledUiStringW(kTextLoadFromFile, caption, 128);
  ShowInstalledMessageBoxW(owner, 0, LoadFailureText(status, path).c_str(), caption,
                           kMbOk | kMbIconHand);
}

}  // namespace

std::u16string LoadFailureText(HRESULT status, const std::string& path) {
  char16_t format[256] = {};
  LoadInstalledUiFormatW(status == E_OUTOFMEMORY ? kTextLoadNoMemory : kTextLoadCannotOpen, format,
                         256);
  std::u16string text(format);
  const std::size_t at = text.find(u"%s");
  // The path is put in by hand and not through a formatting call, so percent signs within it do no
  // harm. A text without the placeholder is shown unchanged.
  if (at != std::u16string::npos) text.replace(at, 2, Utf8ToUtf16(path));
  return text;
}

HRESULT LoadTextFromFile(PerWindow* window, const char* path) {
  if (window == nullptr || window->edit.editor.generator == nullptr) return E_FAIL;
  // A null path means that a user is present: the dialog asks for the file and failures are shown
  // in a box. With a path given, failures are only returned.
  const bool interactive = path == nullptr;
  std::string chosen = interactive ? std::string() : std::string(path);
  // Cancelling returns 1, which FAILED does not take for an error yet differs from S_OK.
  if (interactive && !chooseTextFile(window->window, &chosen)) return 1;
  char16_t* read = nullptr;
  std::size_t length = 0;
  const HRESULT status = ReadTextFileW(chosen.c_str(), &read, &length);
  if (FAILED(status)) {
    if (interactive) tellLoadFailure(window->window, status, chosen);
    return status;
  }
  std::u16string text(read, length);
  // The buffer comes from ReadTextFileW but is freed by this function, which is possible at once
  // because the text has been copied.
  std::free(read);
  EditState& edit = window->edit;
  const FieldEditorGeometry g = edit.editor.geometry();
  // A field of a single line takes only the first line of the file: "one", CR LF, "two" leaves
  // "one". Without a line break the search gives npos, and the whole text stays.
  if (!FieldAcceptsNewLines(&g)) text = text.substr(0, text.find_first_of(u"\r\n"));
  // The selection of the edited field gives way to the text.
  const bool range =
      (edit.selectionFlags & kSelectionShown) != 0 && edit.selectionRecord == edit.editedRecord &&
      edit.selectionField == edit.editor.field && window->selectionStart < window->selectionEnd;
  std::int32_t caret = edit.caretPosition;
  if (range) {
    DeleteText(&edit.text.notes, &g, window->selectionStart, window->selectionEnd,
               edit.text.replaceFlags);
    // The old caret may lie within or behind the deleted cells, so it is moved to where they
    // began.
    caret = window->selectionStart;
  }
  std::uint32_t flags = edit.text.replaceFlags;
  // Added after the deletion, so that overwrite mode applies to the inserted text alone.
  if ((edit.flags & kEditOverwrite) != 0) flags |= replace_flags::kOverwrite;
  const std::int32_t inserted = InsertText(&edit.text.notes, &g, caret, caret, text.data(),
                                           static_cast<std::int32_t>(text.size()), flags);
  // A failed insertion gives a negative number, which must not move the caret backwards.
  if (inserted > 0) caret += inserted;
  // Stored before the selection is collapsed and the handler shows the caret, so that both find
  // the new position in the edit state.
  edit.caretPosition = caret;
  edit.flags &= ~kEditTextOperations;
  PerWindow::collapseSelection(window);
  PerWindow::countCurrentChange(window);
  if (edit.handler != nullptr) edit.handler->showCaret(window, true, false);
  return S_OK;
}

}  // namespace norvane::windows
