#pragma once
// Record and field text moved between record windows and the clipboard:
// the program's formats ("Norvane Field Data", "Norvane Record", "Rich
// Text Format") registered at start-up; a whole record or a range of one
// field copied in the program's blocks and as plain text; the best of
// what the clipboard offers pasted into the field being edited (the
// program's blocks, Unicode and 8-bit text, RTF); a URL inserted as a
// word of its own; a text file loaded into a field.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/ReplacedTextNote.h"
#include "Platform/com/DataObject.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::formats {
class FormatFile;
class TextGenerator;
}  // namespace norvane::formats

namespace norvane::windows {

class PerWindow;

struct RecordClipboardFormats {
  std::uint32_t fieldData = 0;
  std::uint32_t record = 0;
  std::uint32_t richText = 0;
};
// Registers the three formats (once); their numbers.
const RecordClipboardFormats& RegisterRecordClipboardFormats();

// The plain text of cells: separators 2 and 3 a space, 4 and 5 CR LF, 6
// and 7 a tab, 0 nothing, every other byte itself.
std::string CellsToPlainBytes(const TextCell* cells, std::int32_t count);

// The two blocks of a copied range: "Norvane Field Data" and the plain
// text (CF_UNICODETEXT for a Unicode record, else CF_TEXT). False for an
// empty range or a field whose cells cannot be had.
struct RangeBlocks {
  std::vector<std::uint8_t> fieldData;
  std::uint32_t textFormat = 0;
  std::string text;
};
bool MakeRangeBlocks(formats::TextGenerator* generator, int field, std::int32_t start,
                     std::int32_t end, bool unicode, RangeBlocks* out);

// Copies [start, end) of the field of the generator's record, or with
// field -1 the whole record in its format (the block of every named
// field, the plain text of the fields the format shows). The clipboard is
// opened for the frame. 1 when no record; 0 for an object field or when
// nothing could be put; else 1.
int PutRecordOnClipboard(WindowHandle ddeSource, formats::TextGenerator* generator, int field,
                         std::int32_t start, std::int32_t end);
int PutWholeRecordOnClipboard(WindowHandle ddeSource, formats::TextGenerator* generator);

// Copy record (805): the record of the slot at the browse position in the
// window's format. Non-zero when something was put.
int CopyCurrentRecord(PerWindow* window);

// Inserts text over [start, end) of the edited field: from a data object
// the one format VrelGetTextFormat chooses (text offered with a URL, and
// dropped files led or ended by a .url file, by the URL rule); without one
// the clipboard's formats in its own order until one is read. The
// program's record block gives the cells of the field of the
// destination's name (found in the format file) or, without one, deletes
// the range. The position after the inserted text, or -1 when nothing
// could be read.
std::int32_t PasteIntoField(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                            std::int32_t start, std::int32_t end, std::uint32_t flags,
                            ::IDataObject* data, formats::FormatFile* file);

// The clipboard holds a format that a text field takes (RTF not counted).
bool ClipboardHasFieldText();

// Where the URL rule puts a URL over [start, end) of a field's cells: the
// range it replaces and the spaces it adds.
struct UrlPlacement {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool spaceBefore = false;
  bool spaceAfter = false;
};
UrlPlacement PlaceUrl(const TextCell* cells, std::int32_t count, std::int32_t start,
                      std::int32_t end);
// The URL over [start, end) of the edited field as a word of its own;
// start plus the number of cells inserted, or -1.
std::int32_t InsertUrl(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                       std::int32_t start, std::int32_t end, const std::u16string& url);

// Texts of Load from File.
inline constexpr std::uint32_t kTextLoadFromFile = 6250;
inline constexpr std::uint32_t kTextLoadNoMemory = 6251;
inline constexpr std::uint32_t kTextLoadCannotOpen = 6253;
inline constexpr std::uint32_t kTextLoadFilter = 6292;

// Load from File into the edited field: without a path the Open dialog
// (its folder kept under "Paste From File"), and a failure told. 0 done,
// 1 cancelled, else the reader's failure.
HRESULT LoadTextFromFile(PerWindow* window, const char* path);
// What an interactive Load from File tells of a failure: 6251 for
// E_OUTOFMEMORY, else 6253, with the file's name.
std::u16string LoadFailureText(HRESULT status, const std::string& path);

}  // namespace norvane::windows
