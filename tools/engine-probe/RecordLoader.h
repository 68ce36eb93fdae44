#pragma once
// Loading comma-separated rows into a new database through the engine: the
// first row names the fields. The engine creates the format file, and one
// save of the field definitions gives it one field per column (field i + 1
// for column i, every word indexed) and, as the unnamed format, a card
// layout showing each field on a line of its own; the engine then creates
// the database beside it, and every further row becomes one new record
// saved with C_RECORD_SAVE. Saves are streamed: up to `window`
// of them are on their way before the first answer is awaited.
//
// On request one column is a picture field (the format file lists it in
// its 'i' item): each of its cells names a file holding a serialized
// picture (its tagged description, then the preview and each tile as a
// 32-bit count and the bytes), which is stored through its own image
// conversation (C_IMAGE_CREATE under the SHA-1 digest of the file, then
// C_IMAGE_TILE for the preview and every tile, the last flagged) before
// the row is saved with the picture's name in that cell; the image
// conversation ends once the record is saved.
//
// REQUIRES: the link has a session (its C_HALLO answered) as clientId; one
// thread.

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {

class ProbeLink;

// A validator of the format file: the column whose field it checks, its
// kind (0 to 15) and its data (a list, a range, a default text); options 0.
struct ProbeValidator {
  std::string column;
  uint16_t kind = 0;
  std::string data;
  uint16_t options = 0;
};
// Reads "FIELD=KIND:DATA" (the data may be empty); DATA "@NAME" makes a
// list kind take its words from the shared list NAME. False for another
// form or a kind above 15.
bool ParseProbeValidator(const std::string& text, ProbeValidator* out);

// An input control of the card layout: the column whose field it shows,
// its kind name ("RadioButtons", "CheckBoxes", "ComboBox") and its option
// list ("Y=Yes N=No").
struct ProbeControl {
  std::string column;
  std::string kind;
  std::string list;
};
// Reads "FIELD=KIND:LIST" (the list may be empty); false for another form.
bool ParseProbeControl(const std::string& text, ProbeControl* out);

struct LoadOptions {
  uint16_t clientId = 1;
  uint32_t formatFileConversation = kProbeFormatFile;
  uint32_t dataFileConversation = kProbeDatabase;
  // More saves than the link's ring and the engine's command queue hold
  // at once, so that the loader waits for room on the link rather than for
  // answers, and the engine finds the next saves queued while it works.
  size_t window = 1024;
  // Called with the count saved every 1,000 records.
  std::function<void(int64_t saved)> progress;
  // The name of the column whose field holds pictures; none when empty.
  std::string pictureField;
  // Written into the format file with the field definitions.
  std::vector<ProbeValidator> validators;
  // Written into the card layout: each control's field item carries it.
  std::vector<ProbeControl> controls;
  // The column whose field the card also shows as an EAN/UPC code (a
  // merge item with a barcode control); none when empty.
  std::string barcodeField;
  // The macro a picture button of the card plays; no button when empty.
  std::string buttonMacro;
  // The column whose field the format file marks deleted (its values are
  // loaded all the same, for a purge to take out); none when empty.
  std::string deletedField;
  // Shared lists of the format file (name, text), in this order.
  std::vector<std::pair<std::string, std::string>> sharedLists;
  // The format file's protection value (0: the file carries none), with a
  // 16-byte block made from it.
  uint16_t protection = 0;
};

// The format file's blob with one field per name (field 0, the extended
// text, left undefined), the picture fields listed when given, and the
// validators (each naming one of the names) in its 'V' item, their data
// as stored text (UTF-8 behind its mark unless plain ASCII).
std::vector<uint8_t> CardFormatFileBlob(const std::vector<std::string>& names,
                                        const std::vector<uint16_t>& pictureFields = {},
                                        const std::vector<ProbeValidator>& validators = {},
                                        uint16_t deletedField = 0);
// The Format blob of the card layout of those fields: a header of
// kCardLayoutWidth columns, and for field i + 1 an 'F' item labelled
// names[i] and ": " as wide as the card (a name that is not plain ASCII is
// labelled in UTF-8 behind its mark), one below the other: one line for a
// text field, kCardPictureLines for a picture field. The item of a field
// that a control names carries it, without a label (its 'h' block after
// the items). Below the fields: with barcodeField (a field number) a
// merge item kCardBarcodeLines high and kCardBarcodeColumns wide showing
// that field as an EAN/UPC code (its check digit calculated); with a
// buttonMacro a picture button (id 1, kCardButtonLines high, a picture of
// 8 x 8 pixels) that plays the macro in browse mode.
inline constexpr uint16_t kCardLayoutWidth = 60;
inline constexpr uint16_t kCardPictureLines = 6;
inline constexpr uint16_t kCardBarcodeLines = 5;
inline constexpr uint16_t kCardBarcodeColumns = 30;
inline constexpr uint16_t kCardButtonLines = 2;
inline constexpr uint16_t kCardBarcodeItem = 0x4000;
inline constexpr uint16_t kCardButtonPicture = 8;
std::vector<uint8_t> CardLayoutBlob(const std::vector<std::string>& names,
                                    const std::vector<uint16_t>& pictureFields = {},
                                    const std::vector<ProbeControl>& controls = {},
                                    uint16_t barcodeField = 0, const std::string& buttonMacro = {});
// A format file's blob holding only its field table: one attribute byte a
// field, and the names each ended by a 0 byte.
std::vector<uint8_t> FieldTableItemBlob(const std::vector<uint8_t>& attributes,
                                        const std::vector<uint8_t>& names);
// Creates the format file of the database (its base name, as the engine's
// open commands take it) with these fields: 0 or the storage status.
Status CreateCardFormatFile(const std::string& database, const std::vector<std::string>& names);

// The stored field text of a cell: each word after a separator, a space as
// 2, a tab as 6, a line break as 4 (CR LF one break), so every word is
// indexed. Control bytes 2 to 7 of the cell count as spaces.
std::vector<uint8_t> CellFieldText(const std::string& cell);

// The records saved, or -1 when the database could not be made (the
// reason in *error). A save that fails is counted out and its status
// noted in *error; the rest go on.
int64_t LoadCsv(ProbeLink& link, const std::string& database, std::istream& csv,
                const LoadOptions& options = {}, std::string* error = nullptr);

}  // namespace norvane::probe
