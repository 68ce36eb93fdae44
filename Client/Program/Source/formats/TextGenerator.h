#pragma once
// The text a layout shows for one record, one item at a time: a field's
// text ('F' item) or a merge item's text (numbers from 0x4000) with its
// field references and merge values filled in, read from the record's copy
// (RRecord). A generation number changes whenever the text it yields may
// have changed; layout caches are keyed by it. Generators asked for with
// the share flag are shared between holders of the same layout and record.
//
// Merge texts are runs of a NUL-terminated literal text and one code byte:
// 0 ends; 1-26 fields 1-26, 27 field 0, 28-31 fields 27-30, 64-89 fields
// 31-56; 32-63 style switches; 90 title, 91 date and time (a NUL-terminated
// picture follows), 92 record count, 93 record position, 94 page; 95 a
// field number in the next two bytes (7 bits each); others are skipped.
//
// UI thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/services/text/MergeText.h"

namespace norvane {

class TextSource;
class RRecord;

// A title and a moment that merge texts show (codes 90 and 91), shared by
// use count; the text has environment variables (%NAME%) expanded.
struct ExpandedTextRef {
  std::int32_t date = 0;  // year * 65536 + month * 256 + day
  std::int32_t time = 0;  // hour << 24 | minute << 16 | second << 8 | hundredths
  std::int32_t useCount = 1;
  std::string text;
};

}  // namespace norvane

namespace norvane::formats {

// Each %NAME% whose variable is set becomes its value; the rest stays.
std::string ExpandEnvironmentText(const char* text);
// The same for the names `allowed` accepts (all when it is null); other
// names stay as written.
std::string ExpandEnvironmentText(const char* text, bool (*allowed)(std::string_view name));
// Null when memory runs out; a null text gives an empty one.
ExpandedTextRef* CreateExpandedTextRef(std::int32_t date, std::int32_t time, const char* text);
void ReleaseExpandedTextRef(ExpandedTextRef* block);
// 0 when both are the same block, or both exist with equal date, time and
// text (exactly).
int ExpandedTextRefDiffers(const ExpandedTextRef* a, const ExpandedTextRef* b);

// The field a merge code names (with the two bytes after code 95); -1 for
// codes that name none.
int MergeCodeField(std::uint8_t code, std::uint8_t first, std::uint8_t second);
// The merge text of an 'M' item record: after its fixed part, four bytes
// later with a control slot; null when the record is too short.
const std::uint8_t* MergeItemText(const LayoutItemData& item, std::size_t* length);
// The merge text references the field (a 91 picture is skipped).
bool MergeTextRefersToField(const std::uint8_t* text, std::size_t length, int field);
// It references a field inside the table whose attribute has bit 0x08.
bool MergeTextRefersToHiddenField(const FormatFile* file, const std::uint8_t* text,
                                  std::size_t length);

// Calls the callback for each reference of the merge text to a defined,
// visible field of the file; 0 when the callback stopped the walk, else 1.
int ForEachFieldInMergeText(const FormatFile* file, const std::uint8_t* text, std::size_t length,
                            Format::FieldCallback callback, void* data);
class SpellingRangeChecker;
class TextGenerator;
// Some 'M' item of the generator's layout that grows with its text (third
// merge setting bit 0x01) still waits for data of its record.
bool HasPendingGrowingItem(TextGenerator* generator);

class TextGenerator final : public ::norvane::TextGenerator, private GeneratedTextProvider {
 public:
  // With share set, the newest live generator of the same layout and
  // record, one more use; else a new one (status read at once). Null
  // without a layout or when memory runs out.
  static TextGenerator* create(Format* format, RECHDR* record, bool share);
  void addUse() { ++uses_; }
  // One use less; the last destroys the generator.
  static void releaseUse(TextGenerator* generator);
  int uses() const { return uses_; }

  // A field (below 0x4000) or a merge item becomes current; nothing
  // happens when it is current already, the record has not changed and
  // the generator is not dirty.
  void selectField(int field) override;
  // A new generation; the next selection fetches again.
  void invalidate();
  // The record's status: 0 without a record, 44 without a record copy.
  [[nodiscard]] Status refreshStatus();
  [[nodiscard]] Status status() const { return status_; }
  TextSource* fieldText() const { return text_; }
  // Up to max cells (character, attribute 0) from offset; 0 without text.
  int readText(int offset, std::uint8_t* cells, int max) override;
  int readChars(char* buffer, int start, int count);
  bool isFieldPending(::norvane::Format* format, int field) override;
  // Page index, record position, record count and text block: a change
  // gives a new generation (and marks the generator dirty) only when no
  // item is current or the current 'M' item uses merge values.
  void setMergeEnvironment(std::int32_t page, std::int32_t position, std::int32_t count,
                           ExpandedTextRef* block);
  // For the current 'M' item: some referenced field has text, or the text
  // is plain (no field reference or merge value); 1 with no current item.
  int hasMergeContent();

  // For the current field (not a merge item) of a Unicode database: its
  // editable value is normalised (edit mode); nothing otherwise.
  void normalizeField(int dropTrailingSeparators);

  // Hands the checker the cells [start, start + count) of the current
  // field's text, made relative to its own value (the lead text taken off,
  // clipped at 0); nothing for a merge item or without a record copy.
  void checkSpelling(SpellingRangeChecker* checker, std::int32_t start, std::int32_t count);

  std::int32_t generation() const { return generation_; }
  int currentField() const { return field_; }
  const LayoutItemData* currentItem() const { return item_; }
  const FormatItem* currentItemObject() const { return itemObject_; }
  bool unicode() const { return unicode_; }
  Format* format() const { return format_; }
  RECHDR* record() const { return record_; }

  // The merge values as text (cells of character and attribute 0 when out
  // is given); the number of cells.
  int recordPosition(TextCell* out) const;
  int recordCount(TextCell* out) const;
  int pageNumber(TextCell* out) const;
  int title(TextCell* out) const;
  int dateTime(const char* picture, TextCell* out) const;

  // Live generators (tests).
  static int liveCount();

 private:
  TextGenerator(Format* format, RECHDR* record);
  ~TextGenerator() override;
  std::int32_t generate(int operation, const char* argument, bool unicode, TextCell* out) override;
  RRecord* recordCopy() const;
  // The field's source in the copy (the face's text of a field, or a merge
  // item's), null while its data are missing.
  TextSource* openSource(RRecord* copy, int field);
  bool usesMergeValues() const;

  int uses_ = 1;
  std::uint32_t versionSeen_ = 0;
  Format* format_;
  FormatFile* file_;
  RECHDR* record_;
  std::int32_t generation_ = 1;
  const LayoutItemData* item_ = nullptr;
  const FormatItem* itemObject_ = nullptr;
  Status status_ = kStatusOk;
  int field_ = -1;
  TextGenerator* next_ = nullptr;
  TextSource* text_ = nullptr;
  std::int32_t page_ = 0;
  std::int32_t position_ = 0;
  std::int32_t count_ = 0;
  ExpandedTextRef* block_ = nullptr;
  // 'M' items widened for the record copy, by item number.
  std::map<int, std::vector<std::uint8_t>> widened_;
  bool unicode_ = false;
  bool dirty_ = true;
};

}  // namespace norvane::formats
