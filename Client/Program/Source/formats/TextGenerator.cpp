/*
 * Supplies the text of one layout field at a time for a record, or of a merge item with its field
 * references expanded, together with the values such an item can show: record position, record
 * count, page, title and date. A caller selects a field, which opens a text source through a view
 * of the layout, and then reads characters or cells from that source. Live generators hang in one
 * list, so that callers with the same layout and record can share one. Changes to the selected
 * text or to the merge values in use take a new generation number from a common counter, which
 * lets a layout made from older text be recognised.
 */
#include "Client/Program/Source/formats/TextGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/FieldText.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/dates/DateFormat.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatBlobItems.h"

namespace norvane::formats {
namespace {

// Bit of an 'M' item's third merge setting: the text shows merge values.
constexpr std::uint16_t kMergeUsesValues = 0x08;

// Other item kinds, and 'M' items too short for the fixed part, answer 0, so callers can test a
// bit without checking tag or size first.
std::uint16_t thirdMergeSetting(const LayoutItemData& item) {
  if (item.tag() != 'M' || item.bytes.size() < format_blob::MergeLayoutItem::kFixedLength) return 0;
  return getLe16(item.bytes.data() + format_blob::MergeLayoutItem::kMergeFlagsOffset);
}
// The merge code whose field number follows in two bytes; the other field codes imply their
// number.
constexpr std::uint8_t kCodeExplicitField = 95;

// Head of the list of live generators, linked through next_. The list holds no use of its own: the
// constructor enters a generator and the destructor takes it out.
TextGenerator* g_firstGenerator = nullptr;
std::int32_t g_generationCounter = 1;

// Never 1, the generation of a new generator.
std::int32_t nextGeneration() {
  if (++g_generationCounter == 1) ++g_generationCounter;
  return g_generationCounter;
}

// Quiets the handle tracker's traces while a generator is made.
struct QuietTraces {
  QuietTraces() { ThingQuietTraces(1); }
  ~QuietTraces() { ThingQuietTraces(0); }
};

// With out null this only counts, so a caller can ask for the size first and call again with room
// for that many cells. The cast keeps bytes above 127 from being sign-extended.
int textCells(const std::string& text, TextCell* out) {
  if (out)
    for (size_t i = 0; i < text.size(); ++i)
      out[i] = MakeCell(static_cast<std::uint8_t>(text[i]), 0);
  return static_cast<int>(text.size());
}

std::string decimal(unsigned long value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lu", value);
  return buffer;
}

// An 'M' item in the form the record copy reads (services/text/MergeText.h):
// the stored item with its four 16-bit coordinates widened to 32 bits, so
// that its settings and merge text lie 8 bytes further on.
std::vector<std::uint8_t> widenedMergeItem(const LayoutItemData& item) {
  constexpr std::size_t kCoordinates = format_blob::FieldLayoutItem::kLeftOffset;
  constexpr std::size_t kSettings = format_blob::MergeLayoutItem::kSettingsOffset;
  const std::vector<std::uint8_t>& stored = item.bytes;
  if (stored.size() < kSettings) return stored;
  std::vector<std::uint8_t> out(stored.begin(), stored.begin() + kCoordinates);
  // The sign has to survive the widening, since a coordinate may be negative: stored FFFE is -2
  // and becomes the bytes FE FF FF FF, where plain zero-filling would give 65534.
  for (std::size_t at = kCoordinates; at < kSettings; at += 2) {
    const std::uint32_t widened = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(getLe16(stored.data() + at))));
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(widened >> (8 * b)));
  }
  out.insert(out.end(), stored.begin() + kSettings, stored.end());
  return out;
}

// The layout as the record copy reads it to expand merge items; the
// widened 'M' items live in the generator's store for as long as the text
// sources made from them.
class RecordFormatView final : public RecordFormat, public RecordFormatFile {
 public:
  // The view takes no use of the layout and must not outlive it. Without a store it finds no merge
  // items, which suffices for callers that only want the value of an ordinary field.
  RecordFormatView(Format* format, std::map<int, std::vector<std::uint8_t>>* widened = nullptr)
      : format_(format), widened_(widened) {}
  RecordFormatFile* getFormatFile() override { return file() ? this : nullptr; }
  // Goes by items, not by distinct fields, so a field placed twice on the layout is reported
  // twice. The callback ends the walk by returning false.
  void forEachField(const FieldCallback& callback) override {
    for (const auto& object : format_->itemObjects()) {
      const int field = object->fieldNumber();
      if (object->item().tag() == format_blob::kFieldItemTag && field >= 0 &&
          field < kFirstMergeNumber && !callback(static_cast<std::uint16_t>(field)))
        return;
    }
  }
  const std::uint8_t* findItemRecord(std::uint16_t item, std::size_t* length) override {
    for (const LayoutItemData& data : format_->items()) {
      const bool merge = data.tag() == 'M';
      // The number decides which kind may match: from kFirstMergeNumber up only an 'M' item, below
      // it only an item with another tag. The first match wins.
      if (merge != (item >= kFirstMergeNumber) || data.fieldWord() != item) continue;
      if (merge && widened_) {
        // Widened on first request and kept under the item's number. Map entries do not move when
        // others are added, so pointers handed out earlier stay valid.
        std::vector<std::uint8_t>& kept = (*widened_)[item];
        if (kept.empty()) kept = widenedMergeItem(data);
        *length = kept.size();
        return kept.data();
      }
      if (merge) return nullptr;
      *length = data.bytes.size();
      return data.bytes.data();
    }
    return nullptr;
  }
  bool fieldLeadText(std::uint16_t field, FieldLeadText* out) override {
    // The cast gives null both for a missing item and for one of another type. Whether there is a
    // label is judged by its ANSI form alone; the three forms are then passed as pointers, not
    // copies.
    const auto* item = dynamic_cast<const FieldItem*>(format_->findFieldItem(field));
    if (!item || item->ansiLabel().empty()) return false;
    out->utf8 = reinterpret_cast<const std::uint8_t*>(item->utf8Label().data());
    out->utf8Length = static_cast<std::int32_t>(item->utf8Label().size());
    out->ansi = reinterpret_cast<const std::uint8_t*>(item->ansiLabel().data());
    out->ansiLength = static_cast<std::int32_t>(item->ansiLabel().size());
    out->wide = item->label().data();
    out->wideLength = static_cast<std::int32_t>(item->label().size());
    return true;
  }
  // Needs a layout with a file, as does fieldAttributes; getFormatFile answers null when there is
  // none.
  std::int32_t getFieldCount() override { return file()->getFieldCount(); }
  std::uint16_t fieldAttributes(std::uint16_t field) override { return file()->attributes(field); }
  std::int32_t listSourceCount() override { return 0; }
  ListSource listSource(std::int32_t) override { return {0, 0}; }

 private:
  const FormatFile* file() const { return std::as_const(*format_).formatFile(); }
  Format* format_;
  std::map<int, std::vector<std::uint8_t>>* widened_;
};

// The lowest data state of the fields an 'M' item's merge text names, read
// from the item as this library keeps it (3 when it names none).
std::uint32_t mergeItemState(const RRecord* copy, const LayoutItemData& item) {
  std::size_t length = 0;
  const std::uint8_t* text = MergeItemText(item, &length);
  // State 3 is the point from which the callers no longer treat data as pending, so an item
  // without merge text never counts as waiting.
  return text ? copy->mergeTextState(text, length) : 3;
}

// Calls visit(field) for each field reference of the merge text that lies
// inside the file's table and is visible; false from visit stops. Returns
// whether the text held any field reference or merge value.
template <typename Visit>
bool walkMergeReferences(const FormatFile* file, const std::uint8_t* text, std::size_t length,
                         Visit visit) {
  bool notPlain = false;
  MergeTextWalk walk(text, length);
  MergeRun run;
  while (walk.next(&run)) {
    const int field = run.code == kCodeExplicitField ? run.field : MergeCodeField(run.code, 0, 0);
    // Noted before the range and visibility checks, so a reference to a hidden field still counts.
    // Codes 90 to 94 name no field but count as well.
    if ((run.code >= 1 && run.code <= 31) || (run.code >= 64 && run.code <= 95)) notPlain = true;
    if (field < 0 || !file || field >= file->getFieldCount()) continue;
    if (file->attributes(field) & kFieldHidden) continue;
    if (!visit(field)) break;
  }
  return notPlain;
}

}  // namespace

// ---- expanded text blocks

std::string ExpandEnvironmentText(const char* text) { return ExpandEnvironmentText(text, nullptr); }

std::string ExpandEnvironmentText(const char* text, bool (*allowed)(std::string_view name)) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p;) {
    // A percent sign with no partner further on is copied as an ordinary character.
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    if (!close) {
      out += *p++;
      continue;
    }
    const std::string name(p + 1, close);
    // An empty name, as in "%%", is never looked up, and a name the filter refuses is treated like
    // one that is not set.
    const bool expand = !name.empty() && (allowed == nullptr || allowed(name));
    const char* value = expand ? std::getenv(name.c_str()) : nullptr;
    if (value) {
      // Reading goes on behind the closing sign, so percent signs inside a value are not expanded
      // again. With A unset and B set to x, "%A%B%" gives "%Ax".
      out += value;
      p = close + 1;
    } else {
      // Not set: kept as written; the closing '%' may open the next name.
      out.append(p, close);
      p = close;
    }
  }
  return out;
}

ExpandedTextRef* CreateExpandedTextRef(std::int32_t date, std::int32_t time, const char* text) {
  auto* block = new (std::nothrow) ExpandedTextRef;
  if (!block) return nullptr;
  block->date = date;
  block->time = time;
  // Expanded once, here: later changes to the environment do not reach a block that already
  // exists.
  block->text = ExpandEnvironmentText(text);
  return block;
}

void ReleaseExpandedTextRef(ExpandedTextRef* block) {
  if (block && --block->useCount == 0) delete block;
}

// Compares by content once the pointers differ, so a block rebuilt with the same date, time and
// text does not count as a change. A null block differs from any real one.
int ExpandedTextRefDiffers(const ExpandedTextRef* a, const ExpandedTextRef* b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  return a->date == b->date && a->time == b->time && a->text == b->text ? 0 : 1;
}

// ---- merge texts

int MergeCodeField(std::uint8_t code, std::uint8_t first, std::uint8_t second) {
  // The one-byte codes cover fields 0 to 56 without a gap: 27 stands for 0, 1 to 26 for
  // themselves, 28 to 31 for 27 to 30, and 64 to 89 for 31 to 56.
  if (code >= 1 && code <= 26) return code;
  if (code == 27) return 0;
  if (code >= 28 && code <= 31) return code - 1;
  if (code >= 64 && code <= 89) return code - 33;
  // Seven bits from each byte, the top bits ignored: 0x82 and 0x85 give 2 * 128 + 5 = 261, and the
  // highest number is 16383.
  if (code == kCodeExplicitField) return ((first & 127) << 7) | (second & 127);
  return -1;
}

// The text starts behind the fixed part, and behind the control slot as well if the item has one.
// When nothing follows, the answer is null and *length is left alone, so callers set it to 0
// beforehand.
const std::uint8_t* MergeItemText(const LayoutItemData& item, std::size_t* length) {
  std::size_t start = format_blob::MergeLayoutItem::kFixedLength;
  if (item.flags() & kItemHasControl) start += format_blob::FieldLayoutItem::kControlSlotSize;
  if (item.bytes.size() <= start) return nullptr;
  *length = item.bytes.size() - start;
  return item.bytes.data() + start;
}

bool MergeTextRefersToField(const std::uint8_t* text, std::size_t length, int field) {
  MergeTextWalk walk(text, length);
  MergeRun run;
  while (walk.next(&run)) {
    const int named = run.code == kCodeExplicitField ? run.field : MergeCodeField(run.code, 0, 0);
    // The field asked for must not be negative: a run that names no field yields -1 and would
    // match it.
    if (named == field) return true;
  }
  return false;
}

int ForEachFieldInMergeText(const FormatFile* file, const std::uint8_t* text, std::size_t length,
                            Format::FieldCallback callback, void* data) {
  int result = 1;
  walkMergeReferences(file, text, length, [&](int field) {
    // An undefined field is passed over and the walk continues. A null file never gets this far,
    // because the walk visits no field without one.
    if ((file->attributes(field) & kFieldDefined) == 0) return true;
    result = callback(field, data) == 0 ? 0 : 1;
    return result != 0;
  });
  return result;
}

// Walks the text itself because walkMergeReferences leaves hidden fields out, and those are the
// ones sought here.
bool MergeTextRefersToHiddenField(const FormatFile* file, const std::uint8_t* text,
                                  std::size_t length) {
  if (!file) return false;
  MergeTextWalk walk(text, length);
  MergeRun run;
  while (walk.next(&run)) {
    const int field = run.code == kCodeExplicitField ? run.field : MergeCodeField(run.code, 0, 0);
    if (field >= 0 && field < file->getFieldCount() && (file->attributes(field) & kFieldHidden))
      return true;
  }
  return false;
}

// ---- the generator

TextGenerator::TextGenerator(Format* format, RECHDR* record)
    : format_(format), file_(std::as_const(*format).formatFile()), record_(record) {
  // The uses of layout, file and record taken here last as long as the generator; the destructor
  // gives them back.
  format_->addRef();
  if (file_) file_->addRef();
  if (record_) RECHDR::addRef(record_);
  next_ = g_firstGenerator;
  g_firstGenerator = this;
}

TextGenerator::~TextGenerator() {
  // Records kept about this generator's text go with it.
  GrowthCache::discard(this, nullptr);
  LineTable::instance().forget(this, nullptr);
  // Following the address of each link lets the first generator be taken out in the same way as a
  // later one.
  for (TextGenerator** link = &g_firstGenerator; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  // The source goes before the record and layout it was opened from. The widened merge items it
  // may point to are a member and are destroyed only after this body has run.
  if (text_) text_->release();
  ReleaseExpandedTextRef(block_);
  if (record_) RECHDR::release(record_);
  FormatFile::release(file_);
  Format::release(format_);
}

TextGenerator* TextGenerator::create(Format* format, RECHDR* record, bool share) {
  if (!format) return nullptr;
  if (share) {
    for (TextGenerator* g = g_firstGenerator; g; g = g->next_) {
      // Two callers without a record also share. A shared generator arrives with the field and
      // merge environment its other users last set, so a new user has to select its own field.
      if (g->format_ == format && g->record_ == record) {
        g->addUse();
        return g;
      }
    }
  }
  QuietTraces quiet;
  auto* generator = new (std::nothrow) TextGenerator(format, record);
  if (!generator) {
    TraceLog(1, 0, "CreateTextGenerator: out of memory.");
    return nullptr;
  }
  // A record without a database or conversation is only traced: the generator is still returned,
  // and unicode_ keeps its initial value.
  if (record) {
    if (!record->database) {
      TraceLog(1, 0, "BUG: RECHDR(%x)->hf==NULL", TraceAddress(record));
    } else if (!record->database->conversation) {
      TraceLog(1, 0, "BUG: RECHDR(%x)->HLFCB(%x)->lprdf==NULL", TraceAddress(record),
               TraceAddress(record->database));
    } else {
      generator->unicode_ = record->unicode;
    }
  }
  (void)generator->refreshStatus();  // kept in the generator for its callers
  return generator;
}

void TextGenerator::releaseUse(TextGenerator* generator) {
  if (generator && --generator->uses_ == 0) delete generator;
}

int TextGenerator::liveCount() {
  int n = 0;
  for (TextGenerator* g = g_firstGenerator; g; g = g->next_) ++n;
  return n;
}

// Null both when the generator has no record and when its record has no copy, so the other methods
// need only one test.
RRecord* TextGenerator::recordCopy() const { return record_ ? record_->record() : nullptr; }

Status TextGenerator::refreshStatus() {
  RRecord* copy = recordCopy();
  // Having no record at all is a normal state and counts as ok; a record whose copy is absent does
  // not.
  status_ = !record_ ? kStatusOk : !copy ? kStatusNoRecord : copy->recordStatus();
  return status_;
}

void TextGenerator::selectField(int field) {
  RRecord* copy = recordCopy();
  const std::uint32_t version = copy ? copy->changeCount() : 0;
  const bool unchanged = field == field_ && version == versionSeen_ && !dirty_;
  // With the same field, record version and no dirty mark, the open source and its generation
  // stay, and layouts made from them remain current. Without a copy, or with a negative field, a
  // retry could open nothing.
  if (unchanged && (text_ != nullptr || copy == nullptr || field < 0)) return;
  // A field whose data had not arrived when it was selected is asked
  // again: data fetched for the record without this generator's window
  // being told change neither the record's version nor the field.
  TextSource* source = copy && field >= 0 ? openSource(copy, field) : nullptr;
  // The retry still found nothing, so the generation is kept and no new layout is provoked.
  if (unchanged && source == nullptr) return;
  dirty_ = false;
  // Every new generation comes from the one counter: a generator's own +1
  // could meet a value the counter handed out, and a stale layout would
  // then pass for current.
  generation_ = nextGeneration();
  versionSeen_ = version;
  field_ = field;
  // The old source is replaced even when the new one is null; otherwise the former field's text
  // would be read as that of the new field.
  if (text_) text_->release();
  text_ = source;
  itemObject_ = format_->findFieldItem(field);
  // Stays null for a field with no item on the layout; usesMergeValues and hasMergeContent then
  // answer yes.
  item_ = itemObject_ ? &itemObject_->item() : nullptr;
}

TextSource* TextGenerator::openSource(RRecord* copy, int field) {
  TextSource* source = nullptr;
  // The view ends with this call while the source lives on, so the widened items go into the
  // generator's own store. The status is dropped, and the caller goes by whether the source is
  // null.
  RecordFormatView view(format_, &widened_);
  if (field < kFirstMergeNumber) {
    // A field's text as the face shows it: its 'F' item's label first.
    (void)copy->leadTextSource(&source, static_cast<std::uint16_t>(field), &view);
  } else {
    (void)copy->mergeItemSource(&source, static_cast<std::uint16_t>(field), &view, this);
  }
  return source;
}

void TextGenerator::invalidate() {
  generation_ = nextGeneration();
  // No real field equals -1, so the next selection of one opens its source anew. Until then reads
  // still use the present source.
  field_ = -1;
}

int TextGenerator::readText(int offset, std::uint8_t* cells, int max) {
  if (!text_ || max <= 0 || !cells) return 0;
  // The source delivers characters and marks in separate arrays, while cells want them in pairs.
  // The caller's block therefore needs 2 * max bytes, and the count returned is in characters.
  std::vector<std::uint8_t> chars(static_cast<size_t>(max)), marks(static_cast<size_t>(max));
  std::int32_t delivered = 0;
  // Misspelt words' cells carry 0x80 in their attribute, which the text
  // drawing shows as wavy marks where the field's highlighting is on.
  if (text_->readChars(chars.data(), marks.data(), offset, max, &delivered, 1) != kStatusOk)
    return 0;
  for (int i = 0; i < delivered; ++i) {
    cells[2 * i] = chars[i];
    cells[2 * i + 1] = marks[i];
  }
  return delivered;
}

// One byte per character and no marks. Nothing is added behind the last one, so the caller has to
// go by the returned count.
int TextGenerator::readChars(char* buffer, int start, int count) {
  if (!text_ || count <= 0 || !buffer) return 0;
  std::int32_t delivered = 0;
  if (text_->readChars(reinterpret_cast<std::uint8_t*>(buffer), nullptr, start, count, &delivered,
                       0) != kStatusOk)
    return 0;
  return delivered;
}

bool TextGenerator::isFieldPending(::norvane::Format* format, int field) {
  (void)format;
  RRecord* copy = recordCopy();
  if (!copy || field < 0) return false;
  // An ordinary field has a state of its own; a merge item takes the lowest state among the fields
  // it names, and one that is not on the layout is not pending.
  if (field < kFirstMergeNumber) return copy->fieldState(static_cast<std::uint16_t>(field)) < 3;
  const FormatItem* object = format_->findFieldItem(field);
  return object && mergeItemState(copy, object->item()) < 3;
}

bool TextGenerator::usesMergeValues() const {
  return !item_ || (thirdMergeSetting(*item_) & kMergeUsesValues) != 0;
}

// Acts on the record's own value, in place. Merge items are left out because their text is put
// together from other fields and has no single value behind it.
void TextGenerator::normalizeField(int dropTrailingSeparators) {
  RRecord* copy = recordCopy();
  if (!unicode_ || !copy || field_ < 0 || field_ >= kFirstMergeNumber) return;
  AttributedText* value = nullptr;
  RecordFormatView view(format_);
  if (copy->getFieldValue(&value, static_cast<std::uint16_t>(field_), &view) == kStatusOk && value)
    value->normalize(dropTrailingSeparators);
}

void TextGenerator::checkSpelling(SpellingRangeChecker* checker, std::int32_t start,
                                  std::int32_t count) {
  RRecord* copy = recordCopy();
  if (checker == nullptr || !copy || field_ < 0 || field_ >= kFirstMergeNumber) return;
  AttributedText* value = nullptr;
  RecordFormatView view(format_);
  if (copy->getFieldValue(&value, static_cast<std::uint16_t>(field_), &view) != kStatusOk || !value)
    return;
  // The range counts from the start of the shown text, label included, while the checker counts
  // from the start of the value. With a label of 7, start 5 and count 10 become -2 and 10, then 0
  // and 8. A range wholly inside the label ends with no count and is not checked.
  const std::int32_t lead = text_ != nullptr ? text_->prefixLength() : 0;
  start -= lead;
  if (start < 0) {
    count += start;
    start = 0;
  }
  if (count > 0) checker->checkRange(value, start, count);
}

bool HasPendingGrowingItem(TextGenerator* generator) {
  RRecord* copy = generator && generator->record() ? generator->record()->record() : nullptr;
  if (!copy) return false;
  for (const LayoutItemData& item : generator->format()->items()) {
    // Only items that grow matter here, so pending data in other items is ignored.
    if (!(thirdMergeSetting(item) & kMergeGrows)) continue;
    if (mergeItemState(copy, item) < 3) return true;
  }
  return false;
}

void TextGenerator::setMergeEnvironment(std::int32_t page, std::int32_t position,
                                        std::int32_t count, ExpandedTextRef* block) {
  // Compared before the members are overwritten, and by the block's content, so passing the same
  // values again keeps the generation.
  const bool changed = page != page_ || position != position_ || count != count_ ||
                       ExpandedTextRefDiffers(block, block_) != 0;
  page_ = page;
  position_ = position;
  count_ = count;
  if (block != block_) {
    // The new block gains its use before the old one loses its own. This happens even for equal
    // content, since the generator must hold the block it points to.
    if (block) ++block->useCount;
    ReleaseExpandedTextRef(block_);
    block_ = block;
  }
  if (changed && usesMergeValues()) {
    generation_ = nextGeneration();
    // The field and the record version are unchanged, so without this mark selectField would keep
    // the source made with the old values.
    dirty_ = true;
  }
}

int TextGenerator::hasMergeContent() {
  if (!item_) return 1;
  std::size_t length = 0;
  const std::uint8_t* text = MergeItemText(*item_, &length);
  RRecord* copy = recordCopy();
  bool content = false;
  const bool notPlain = walkMergeReferences(file_, text, length, [&](int field) {
    // One visible field with data settles the answer and ends the walk.
    content = copy && copy->fieldDataLength(static_cast<std::uint16_t>(field)) > 0;
    return !content;
  });
  // Text without any reference is fixed wording and counts as content. If it has references, a
  // filled field is required; merge values alone give 0.
  return content || !notPlain ? 1 : 0;
}

// ---- merge values

int TextGenerator::recordPosition(TextCell* out) const {
  // Positions count from 0 and are shown from 1. The sum is unsigned, so a position of -1 shows as
  // 0.
  return textCells(decimal(static_cast<std::uint32_t>(position_) + 1u), out);
}
int TextGenerator::recordCount(TextCell* out) const {
  return textCells(decimal(static_cast<std::uint32_t>(count_)), out);
}
int TextGenerator::pageNumber(TextCell* out) const {
  return textCells(decimal(static_cast<std::uint32_t>(page_) + 1u), out);
}
int TextGenerator::title(TextCell* out) const { return block_ ? textCells(block_->text, out) : 0; }

int TextGenerator::dateTime(const char* picture, TextCell* out) const {
  std::u16string wide;
  for (const char* p = picture ? picture : ""; *p; ++p)
    wide += static_cast<char16_t>(static_cast<std::uint8_t>(*p));
  // Without a block the date and time are both passed as 0.
  const auto date = block_ ? static_cast<std::uint32_t>(block_->date) : 0u;
  const auto time = block_ ? static_cast<std::uint32_t>(block_->time) : 0u;
  // The first call, with no buffer, only asks for the length; the second fills a buffer of that
  // size.
  std::u16string buffer(FormatPackedDateW(nullptr, 1, u' ', wide.c_str(), date, time), u'\0');
  const std::size_t n = FormatPackedDateW(buffer.data(), 1, u' ', wide.c_str(), date, time);
  // The loop is held to the buffer's size as well as to the second count. A cell has one byte for
  // its character, so anything above FF becomes a question mark.
  std::string text;
  for (std::size_t i = 0; i < n && i < buffer.size(); ++i)
    text += buffer[i] < 0x100 ? static_cast<char>(buffer[i]) : '?';
  return textCells(text, out);
}

// Chooses the merge value by number. Only the date uses the argument, as its picture; an unknown
// number yields no cells. A null out is passed on, so the call can be used to measure.
std::int32_t TextGenerator::generate(int operation, const char* argument, bool unicode,
                                     TextCell* out) {
  (void)unicode;
  switch (operation) {
    case 0:
      return recordPosition(out);
    case 1:
      return recordCount(out);
    case 2:
      return pageNumber(out);
    case 3:
      return title(out);
    case 4:
      return dateTime(argument, out);
    default:
      return 0;
  }
}

}  // namespace norvane::formats
