/*
 * Keeps a database's field table in memory and answers questions about it: which fields exist,
 * which ones the profile in force lets the user see, and in what order they come. Names and
 * attribute words sit in vectors indexed by field number, while order_ lists field numbers for
 * walking. The factories size the table, a server reply can fill it, and a profile then sets or
 * clears bits in the attribute words. Lookups test those bits on each call, so a profile change
 * needs no rebuild of order_. Files are reference-counted and linked into one global list.
 */
#include "Client/Program/Source/formats/FormatFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Client/Program/Source/formats/BlobMemory.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/ReplyReader.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/AsciiCase.h"

namespace norvane::formats {

namespace {

// A word passes when masking leaves exactly kFieldDefined: 0x482 & 0x98 is 0x80 and passes, while
// a hidden 0x88 or a removed 0x90 does not.
constexpr uint16_t kUsableMask = kFieldDefined | kFieldHidden | kFieldRemoved;
constexpr uint16_t kFoundWhenRemovedMask = kFieldDefined | kFieldHidden;

// The largest field count a field table holds.
constexpr int kFieldCountLimit = 0x7FFF;

// Taken when a file is made and each time a profile is applied, so that a
// holder can tell that the definitions changed.
int32_t g_serial = 0;

// Head of the list chained through next_. The list holds no reference, so the destructor has to
// unlink the file.
FormatFile* g_newest = nullptr;

uint32_t nextSerial() {
  if (++g_serial < 0) g_serial = 0;
  return static_cast<uint32_t>(g_serial);
}

}  // namespace

FormatFile* FormatFile::create() {
  auto* file = new (std::nothrow) FormatFile();
  if (!file) return nullptr;
  file->serial_ = nextSerial();
  file->next_ = g_newest;
  g_newest = file;
  return file;
}

// The spelling set has one bit per field, rounded up to whole bytes: 9 fields take 2. order_ stays
// empty here, so walks in field order find nothing until it is built.
FormatFile* FormatFile::createBlank(RFORMATFILE* conversation, int fieldCount) {
  if (fieldCount < 0 || fieldCount > kFieldCountLimit) return nullptr;
  FormatFile* file = create();
  if (!file) return nullptr;
  const size_t n = static_cast<size_t>(fieldCount);
  file->names_.assign(n, std::string());
  file->attributes_.assign(n, 0);
  file->spellingFields_.assign((n + 7) / 8, 0);
  file->setConversation(conversation);
  return file;
}

FormatFile* FormatFile::createLike(const FormatFile& other, int fieldCount) {
  FormatFile* file = createBlank(other.conversation_, fieldCount);
  if (!file) return nullptr;
  // Copied without regard to fieldCount, so in a smaller table it may lie past the end;
  // pictureField checks the range for that reason.
  file->keyField_ = other.keyField_;
  file->severalKeyFields_ = other.severalKeyFields_;
  file->database_.characterSet = other.database_.characterSet;
  // Rule sets are shared by their stored bytes: asking again for the same
  // bytes, or the same built-in set, is one more use of the other's sets.
  file->termRules_ = other.termRules_;
  if (other.storedRules_)
    file->storedRules_ = TermRules::fromTable(file->termRules_.data(), file->termRules_.size());
  // Has to follow the character set and the stored rules, because it chooses from both.
  file->selectTermRules();
  file->profile_ = other.profile_;
  file->rights_ = other.rights_;
  return file;
}

void FormatFile::setProtection(uint16_t value, const uint8_t* block) {
  scrambled_.complete = true;
  scrambled_.value = value;
  std::memcpy(scrambled_.block, block, kProtectionBlockSize);
}

FormatFile* FormatFile::createForConversation(RFORMATFILE* conversation, int fieldCount) {
  FormatFile* file = createBlank(conversation, fieldCount);
  if (!file) return nullptr;
  file->database_.characterSet = format_file_blob::kDefaultCharacterSet;
  file->selectTermRules();
  return file;
}

FormatFile::~FormatFile() {
  DropReplyReader(&reader_);
  keyboardMap_.reset();
  toolbarSets_.reset();
  dropConversation();
  releaseValidators();
  // currentRules_ and storedRules_ each own a use, even when both point to the same set, so both
  // are released.
  if (currentRules_) currentRules_->release();
  if (storedRules_) storedRules_->release();
  // Walking the links rather than the files lets the head and a middle entry be unlinked by the
  // same assignment.
  for (FormatFile** at = &g_newest; *at; at = &(*at)->next_) {
    if (*at == this) {
      *at = next_;
      break;
    }
  }
}

Status FormatFile::loadFromReply(const void* blob, size_t length) {
  const Status status = ReadReplyBlob(
      blob, length, [this](CMem* memory) { return ReadFormatFileBlob(memory, this); });
  // Runs whatever the read's status, so the current rules match what the file holds even after a
  // failed read.
  selectTermRules();
  return status;
}

void FormatFile::selectTermRules() {
  TermRules* old = currentRules_;
  // The stored set is shared by its bytes: asking again gives one more use.
  currentRules_ = storedRules_ ? TermRules::fromTable(termRules_.data(), termRules_.size())
                               : TermRules::builtIn(database_.characterSet);
  // Released only after the new set is obtained, so a set that is both old and new keeps a use
  // throughout.
  if (old) old->release();
}

// New files go in at the head, so the first match is the newest. The caller gets no reference of
// its own.
FormatFile* FormatFile::findOpen(std::string_view path) {
  for (FormatFile* file = g_newest; file; file = file->next_)
    if (!(file->flags_ & kFormatFileDesignerCopy) && file->path_ == path) return file;
  return nullptr;
}

int FormatFile::release(FormatFile* file) {
  if (!file) return 0;
  // Read before the release, which may destroy the file; nothing may touch it afterwards.
  const int left = file->references() - 1;
  file->CountedNeighbour::release();
  return left;
}

const char* FormatFile::getFieldDescription(int field) {
  // The const view selects the overload that returns a string pointer; a plain call would pick
  // this function again.
  const std::string* text = std::as_const(*this).getFieldDescription(field);
  return text ? text->c_str() : "";
}

int FormatFile::getFieldListKind(int field) {
  const uint16_t word = attributes(field);
  return ((word & kFieldListInverted) != 0) != ((word & kFieldMultiValued) != 0) ? 1 : 0;
}

std::string FormatFile::copyFieldNames() {
  std::string names;
  // Undefined fields contribute their empty names too, so position still gives the field number:
  // "A", "", "B" becomes A\0\0B\0. Two NULs in a row therefore do not mark the end.
  for (const std::string& name : names_) names.append(name).push_back('\0');
  return names;
}

const char* FormatFile::getFieldName(int field) const {
  if (field < 0 || field >= getFieldCount()) return nullptr;
  return names_[field].c_str();
}

uint16_t FormatFile::attributes(int field) const {
  if (field < 0 || field >= getFieldCount()) return 0;
  return attributes_[field];
}

bool FormatFile::isFieldUsable(int field) const {
  return (attributes(field) & kUsableMask) == kFieldDefined;
}

uint16_t FormatFile::findField(std::string_view name, bool acceptRemoved) const {
  const uint16_t mask = acceptRemoved ? kFoundWhenRemovedMask : kUsableMask;
  // With duplicate names the lowest field number wins.
  for (int f = 0; f < getFieldCount(); ++f)
    if ((attributes_[f] & mask) == kFieldDefined && EqualsIgnoringAsciiCase(names_[f], name))
      return static_cast<uint16_t>(f);
  return kNoSuchFieldNumber;
}

uint16_t FormatFile::findFieldByName(std::string_view name) const {
  return name.empty() ? kEmptyFieldNameNumber : findField(name, false);
}

// `at` is a position in order_, but the result is a field number. A start outside the list gives
// -1 at once.
int FormatFile::firstUsableFrom(int at, int step) const {
  for (int i = at; i >= 0 && i < static_cast<int>(order_.size()); i += step)
    if (isFieldUsable(order_[i])) return order_[i];
  return -1;
}

int FormatFile::nextFieldInOrder(int field) const {
  const auto found = std::find(order_.rbegin(), order_.rend(), field);
  if (found == order_.rend()) return firstUsableFrom(0, 1);
  // The distance from a reverse iterator to rend() is already the index after the match: in {1, 2,
  // 5, 0}, field 2 gives 2, where 5 stands.
  return firstUsableFrom(static_cast<int>(order_.rend() - found), 1);
}

int FormatFile::previousFieldInOrder(int field) const {
  const auto found = std::find(order_.begin(), order_.end(), field);
  const int last = static_cast<int>(order_.size()) - 1;
  if (found == order_.end()) return firstUsableFrom(last, -1);
  return firstUsableFrom(static_cast<int>(found - order_.begin()) - 1, -1);
}

int FormatFile::findFieldOrSpecial(std::string_view name) const {
  const uint16_t found = findFieldByName(name);
  // A usable field really named "***" wins over the special value. Other failures come back as
  // 65535 or 65534, not as negative numbers.
  return found == kNoSuchFieldNumber && name == "***" ? -3 : found;
}

bool FormatFile::counts(int field, const Format* layout) const {
  return isFieldUsable(field) && (!layout || layout->isFieldVisible(field));
}

int FormatFile::countFields(const Format* layout) const {
  int count = 0;
  for (int f = 0; f < getFieldCount(); ++f) count += counts(f, layout) ? 1 : 0;
  return count;
}

// With order {3, 1, 0} and field 1 hidden, field 3 is 0, field 0 is 1 and field 1 gives -1.
int FormatFile::fieldToOrdinal(int field, const Format* layout) const {
  int ordinal = 0;
  for (int16_t f : order_) {
    if (!counts(f, layout)) continue;
    if (f == field) return ordinal;
    ++ordinal;
  }
  return -1;
}

int FormatFile::ordinalToField(int ordinal, const Format* layout) const {
  // The && keeps fields that do not count from using up the ordinal; a negative ordinal never
  // meets 0 and ends in -1.
  for (int16_t f : order_)
    if (counts(f, layout) && ordinal-- == 0) return f;
  return -1;
}

void FormatFile::resetKeyFields() {
  // Comes first so that a field being removed can neither become the key field nor be counted as
  // one.
  for (uint16_t& word : attributes_)
    if (word & kFieldRemoved) word = 0;
  keyField_ = -1;
  for (int f = 0; f < getFieldCount() && keyField_ < 0; ++f)
    if ((attributes_[f] & (kFieldKey | kFieldDefined)) == (kFieldKey | kFieldDefined))
      keyField_ = static_cast<int16_t>(f);
  recountKeyFields();
}

void FormatFile::recountKeyFields() {
  severalKeyFields_ = std::count_if(attributes_.begin(), attributes_.end(),
                                    [](uint16_t w) { return (w & kFieldKey) != 0; }) > 1;
}

const std::string* FormatFile::getFieldDescription(int field) const {
  if (field < 0 || field >= static_cast<int>(descriptions_.size())) return nullptr;
  return &descriptions_[field];
}

void FormatFile::applyProfileRights(int32_t profile, uint32_t rights, const uint8_t* fieldBytes,
                                    size_t count) {
  // Surplus bytes are ignored, and fields past `count` keep their words as they are.
  const size_t fields = std::min(count, attributes_.size());
  for (size_t f = 0; f < fields; ++f) {
    uint16_t& word = attributes_[f];
    // Clearing first makes the new profile replace the earlier one's bits instead of adding to
    // them.
    word &= static_cast<uint16_t>(~(kFieldHidden | kFieldProtected));
    // Both bits hide: a field the user may not see cannot be edited either.
    if (fieldBytes[f] & 0x02)
      word |= kFieldHidden;
    else if (fieldBytes[f] & 0x01)
      word |= kFieldProtected;
  }
  rights_ = rights;
  profile_ = profile;
  serial_ = nextSerial();
}

void FormatFile::rightsChanged() { serial_ = nextSerial(); }

void FormatFile::dropProfile() {
  for (uint16_t& word : attributes_)
    word &= static_cast<uint16_t>(~(kFieldHidden | kFieldProtected));
  rights_ = kAllRights;
  profile_ = 0;
}

Status FormatFile::checkLayoutName(std::u16string_view name) const {
  if (name.size() >= kLayoutNameLimit) return kStatusLayoutNameTooLong;
  uint32_t needed = kRightNamedLayouts;
  // The empty name must be tested before name[0] is read. "" needs 0x800, "!x" 0x2000 and "x"
  // 0x1000.
  if (name.empty())
    needed = kRightDefaultLayout;
  else if (name[0] == u'!')
    needed = kRightBangLayouts;
  return (rights_ & needed) != 0 ? kStatusOk : kStatusRefusedByRights;
}

void FormatFile::setValidators(std::vector<ValidatorDefinition*> validators) {
  // The old references go first, so a definition present in both lists needs a separate reference
  // for the new one.
  releaseValidators();
  validators_ = std::move(validators);
}

void FormatFile::releaseValidators() {
  for (ValidatorDefinition* definition : validators_) definition->release();
  validators_.clear();
}

const FieldPicture* FormatFile::fieldPicture(int field) const {
  for (const FieldPicture& picture : pictures_)
    if (picture.field == field) return &picture;
  return nullptr;
}

bool FormatFile::spellingFieldBit(int field) const {
  // The limit is the set's bytes, not the field count: with 9 fields, numbers up to 15 pass. Field
  // 10 is bit 2 of byte 1.
  if (field < 0 || size_t(field >> 3) >= spellingFields_.size()) return false;
  return (spellingFields_[field >> 3] >> (field & 7)) & 1;
}

void FormatFile::setSpellingFieldBit(int field, bool on) {
  if (field < 0 || size_t(field >> 3) >= spellingFields_.size()) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (field & 7));
  spellingFields_[field >> 3] =
      on ? spellingFields_[field >> 3] | bit : spellingFields_[field >> 3] & ~bit;
}

bool FormatFile::hasSpellingFields() const {
  return std::any_of(spellingFields_.begin(), spellingFields_.end(),
                     [](uint8_t byte) { return byte != 0; });
}

// Needs names_ and attributes_ filled in beforehand. Each defined field ends up in order_ once,
// whatever `stored` holds: with 5 defined fields, {3, 3, 9, 1} gives 3, 1, 2, 4, 0.
void FormatFile::rebuildFieldOrder(const std::vector<uint16_t>& stored) {
  const int n = getFieldCount();
  std::vector<bool> taken(static_cast<size_t>(n), false);
  order_.clear();
  auto place = [&](int f) {
    // The range test must precede taken[f], since stored numbers may exceed the table.
    if (f >= 0 && f < n && !taken[f] && (attributes_[f] & kFieldDefined)) {
      taken[f] = true;
      order_.push_back(static_cast<int16_t>(f));
    }
  };
  // Field 0 is never placed from the stored order: it always comes last.
  for (uint16_t f : stored)
    if (f > 0) place(f);
  // Appends, in ascending order, the defined fields that the stored order left out.
  for (int f = 1; f < n; ++f) place(f);
  place(0);
}

}  // namespace norvane::formats
