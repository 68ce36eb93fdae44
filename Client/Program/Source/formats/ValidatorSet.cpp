/*
 * Keeps the editable validators of a field in order, carries them over a stream and converts them
 * to and from validator definitions. A ValidatorSet owns its validators through raw pointers, and
 * a slot may be null, so code that walks a set must allow for that. write and read share one fixed
 * header layout and must change together. CollectValidators turns sets into definitions field by
 * field and undoes its work if one fails; LoadValidatorSets sorts definitions back into sets by
 * field number.
 */
#include "Client/Program/Source/formats/ValidatorSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Client/Program/Source/formats/ValidatorStringIds.h"

namespace norvane {

namespace {

constexpr std::uint16_t kReformatSetYear = 0x02;
constexpr std::uint16_t kReformatFourDigits = 0x40;
// Stands in when the data is too short to hold a century or holds 0.
constexpr int kDefaultCentury = 2000;

// Copied to and from the stream as raw memory, so the order and width of the members are the
// stream format: 4 + 2 + 2 + 4 = 12 bytes. The unused member keeps options at offset 6.
struct StoredHeader {
  std::int32_t kind = 0;
  std::uint16_t unused = 0;
  std::uint16_t options = 0;
  std::uint32_t length = 0;
};
// Stops the build if padding or a changed member would alter the stored size.
static_assert(sizeof(StoredHeader) == 12);

// A stream can report success and still take fewer bytes, so the count is compared too. Size 0
// returns early, which lets callers pass the pointer of an empty vector.
HRESULT writeAll(IStream* stream, const void* bytes, std::uint32_t size) {
  if (size == 0) return S_OK;
  ULONG done = 0;
  const HRESULT result = stream->Write(bytes, size, &done);
  if (FAILED(result)) return result;
  return done == size ? S_OK : STG_E_MEDIUMFULL;
}

// A read at the end of a stream may succeed with fewer bytes than asked for; that counts as
// failure here, so callers never use a half-filled buffer.
HRESULT readAll(IStream* stream, void* bytes, std::uint32_t size) {
  if (size == 0) return S_OK;
  ULONG done = 0;
  const HRESULT result = stream->Read(bytes, size, &done);
  if (FAILED(result)) return result;
  return done == size ? S_OK : E_FAIL;
}

// Grows the buffer by at most 64 KiB ahead of each read, so memory use follows the bytes that
// arrive and not the length claimed. A length of 150000 is read as 65536, 65536 and 18928 bytes.
// After a failure data may hold a partial result, which the caller drops.
HRESULT readData(IStream* stream, std::uint32_t length, std::vector<std::uint8_t>* data) {
  constexpr std::uint32_t kChunk = 64 * 1024;
  try {
    while (data->size() < length) {
      const std::uint32_t size =
          std::min<std::uint32_t>(kChunk, length - static_cast<std::uint32_t>(data->size()));
      const std::size_t at = data->size();
      data->resize(at + size);
      const HRESULT result = readAll(stream, data->data() + at, size);
      if (FAILED(result)) return result;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

int storedCentury(const EditableValidator& validator) {
  const std::vector<std::uint8_t>& data = validator.data();
  if (data.size() < 2) return kDefaultCentury;
  // Low byte first: 0x6C, 0x07 is 108 + 7 * 256 = 1900.
  const int century = data[0] | (data[1] << 8);
  return century != 0 ? century : kDefaultCentury;
}

// The data as 8-bit text, up to a NUL.
std::string dataText(const EditableValidator& validator) {
  std::string text(validator.data().begin(), validator.data().end());
  // Without a NUL, find gives end and the erase removes nothing.
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  return text;
}

}  // namespace

// The copy shares the context pointer but has its own data, so a later setData on one does not
// touch the other.
EditableValidator* EditableValidator::clone() const {
  auto* copy = new (std::nothrow) EditableValidator(context_, kind_, options_);
  if (copy == nullptr) return nullptr;
  copy->data_ = data_;
  return copy;
}

std::u16string EditableValidator::namedListName() const {
  // The source is a number from 0 to 3 in bits 12 and 13 and is looked at just for the list kinds,
  // those up to kValidateUnindex.
  if (kind_ > kValidateUnindex || ((options_ & kListSourceMask) >> 12) != kListNamed) return {};
  // Borrows MakeNamedList's conversion from 8-bit to wide text; the list's own name plays no part.
  return MakeNamedList(u"", dataText(*this)).wide;
}

std::uint16_t NewValidatorOptions(std::uint16_t kind) {
  switch (kind) {
    case kValidateWords:
    case kValidateNumbers:
    case kValidateDates:
    case kValidateTermLength:
    case kValidateChangeCase:
      return 0x0C;
    case kValidateCountTerms:
    case kValidateDisallowTypes:
      return 0x2C;
    case kValidateSpelling:
      return 0x1CC;
    case kValidateThesaurus:
      return 0x24;
    default:
      return 0;
  }
}

EditableValidator* CreateEditableValidator(const void* context, std::uint16_t kind,
                                           std::uint16_t field) {
  (void)field;
  // A null result means either an unknown kind or no memory, and the caller cannot tell which.
  // That is why ValidatorSet::read answers E_OUTOFMEMORY for both.
  if (kind > kLastValidatorKind) return nullptr;
  return new (std::nothrow) EditableValidator(context, kind, NewValidatorOptions(kind));
}

ValidatorSet* ValidatorSet::create() { return new (std::nothrow) ValidatorSet; }

ValidatorSet::~ValidatorSet() { clear(); }

// The count starts at 1 for whoever created the set and is a plain int, so references must not be
// shared between threads.
void ValidatorSet::release() {
  if (--refCount_ == 0) delete this;
}

// Null means either an index outside the set or an empty slot. The set keeps ownership of what it
// returns.
EditableValidator* ValidatorSet::at(int index) const {
  return index >= 0 && index < count() ? validators_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership passes in both outcomes, so the caller must not delete or use the validator after
// false. Null is accepted and makes an empty slot, which clone relies on.
bool ValidatorSet::append(EditableValidator* validator) {
  try {
    validators_.push_back(validator);
  } catch (const std::bad_alloc&) {
    delete validator;
    return false;
  }
  return true;
}

bool ValidatorSet::remove(int index) {
  if (index < 0 || index >= count()) return false;
  // Deleting an empty slot's null does nothing; later validators move down by one index.
  delete validators_[static_cast<std::size_t>(index)];
  validators_.erase(validators_.begin() + index);
  return true;
}

// The target index is the position in the finished order. With kinds {0, 2, 9}, moving 2 to 0
// erases the 9 and inserts it in front, giving {9, 0, 2}. The insert reuses the room the erase
// left, so it needs no allocation and the pointer cannot get lost between the two steps.
bool ValidatorSet::move(int from, int to) {
  if (from < 0 || from >= count() || to < 0 || to >= count()) return false;
  EditableValidator* moving = validators_[static_cast<std::size_t>(from)];
  validators_.erase(validators_.begin() + from);
  validators_.insert(validators_.begin() + to, moving);
  return true;
}

// Surplus validators go through remove, last first, because shrinking the vector alone would drop
// the pointers without deleting them. The later resize therefore only adds nulls.
bool ValidatorSet::resize(int newCount) {
  if (newCount < 0) return false;
  while (count() > newCount) remove(count() - 1);
  try {
    validators_.resize(static_cast<std::size_t>(newCount), nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ValidatorSet::clear() {
  for (EditableValidator* validator : validators_) delete validator;
  validators_.clear();
}

ValidatorSet* ValidatorSet::clone() const {
  ValidatorSet* copy = create();
  if (copy == nullptr) return nullptr;
  for (const EditableValidator* validator : validators_) {
    EditableValidator* cloned = validator != nullptr ? validator->clone() : nullptr;
    // Empty slots are copied as empty so that indexes stay the same. A failed append has already
    // deleted cloned, and releasing the copy frees those taken before it.
    if ((validator != nullptr && cloned == nullptr) || !copy->append(cloned)) {
      copy->release();
      return nullptr;
    }
  }
  return copy;
}

HRESULT ValidatorSet::write(IStream* stream) const {
  if (stream == nullptr) return E_POINTER;
  const std::uint32_t total = static_cast<std::uint32_t>(validators_.size());
  HRESULT result = writeAll(stream, &total, sizeof total);
  for (std::size_t i = 0; SUCCEEDED(result) && i < validators_.size(); ++i) {
    const EditableValidator* validator = validators_[i];
    // A new header starts as zeros, so an empty slot goes out as 12 zero bytes with no data and
    // the count still matches the number of headers.
    StoredHeader header;
    if (validator != nullptr) {
      header.kind = validator->kind();
      header.options = validator->options();
      header.length = static_cast<std::uint32_t>(validator->data().size());
    }
    result = writeAll(stream, &header, sizeof header);
    if (SUCCEEDED(result) && validator != nullptr) {
      result = writeAll(stream, validator->data().data(), header.length);
    }
  }
  return result;
}

HRESULT ValidatorSet::read(IStream* stream, const void* context, ValidatorSet** set) {
  if (stream == nullptr || set == nullptr) return E_POINTER;
  *set = nullptr;
  ValidatorSet* read = create();
  if (read == nullptr) return E_OUTOFMEMORY;
  std::uint32_t total = 0;
  HRESULT result = readAll(stream, &total, sizeof total);
  // No room is reserved for total, so a count larger than the stream can back ends at the first
  // header that comes up short.
  for (std::uint32_t i = 0; SUCCEEDED(result) && i < total; ++i) {
    StoredHeader header;
    result = readAll(stream, &header, sizeof header);
    if (FAILED(result)) break;
    // The range is tested on the signed 32-bit kind before it is narrowed. Narrowed first, 0x10000
    // would become 0 and pass as a known kind.
    EditableValidator* validator =
        header.kind >= 0 && header.kind <= kLastValidatorKind
            ? CreateEditableValidator(context, static_cast<std::uint16_t>(header.kind), 0)
            : nullptr;
    if (validator == nullptr) {
      result = E_OUTOFMEMORY;
      break;
    }
    // Replaces the starting options that CreateEditableValidator gave the kind.
    validator->setOptions(header.options);
    // The length comes from the clipboard: the data is read as it arrives,
    // so that a length the stream does not hold allocates nothing much.
    std::vector<std::uint8_t> data;
    result = readData(stream, header.length, &data);
    if (FAILED(result)) {
      // The validator is not in the set yet, so releasing the set below would not free it.
      delete validator;
      break;
    }
    validator->setData(std::move(data));
    // append deletes what it cannot take.
    if (!read->append(validator)) result = E_OUTOFMEMORY;
  }
  if (FAILED(result)) {
    read->release();
    return result;
  }
  *set = read;
  return S_OK;
}

// Walks the set in order and stops at the first entry that repeats a limited kind, so offending is
// the later of the two. Other kinds may repeat freely. On success offending becomes -1; it may be
// null if the caller does not want the index.
std::uint32_t CheckValidatorSet(const ValidatorSet& set, int* offending) {
  int defaults = 0, unique = 0, spelling = 0, thesaurus = 0;
  for (int i = 0; i < set.count(); ++i) {
    const EditableValidator* validator = set.at(i);
    if (validator == nullptr) continue;
    std::uint32_t message = 0;
    switch (validator->kind()) {
      // A default entry and automatic numbering share one count, so one of each is already too
      // many.
      case kValidateDefaultEntry:
      case kValidateAutoNumber:
        if (++defaults > 1) message = IDS_VAL_ONE_DEFAULT;
        break;
      case kValidateUniqueTerm:
        if (++unique > 1) message = IDS_VAL_ONE_UNIQUE;
        break;
      case kValidateSpelling:
        if (++spelling > 1) message = IDS_VAL_ONE_SPELLING;
        break;
      case kValidateThesaurus:
        if (++thesaurus > 1) message = IDS_VAL_ONE_THESAURUS;
        break;
      default:
        break;
    }
    if (message != 0) {
      if (offending != nullptr) *offending = i;
      return message;
    }
  }
  if (offending != nullptr) *offending = -1;
  return 0;
}

ValidatorDefinition* MakeValidatorDefinition(const EditableValidator& validator,
                                             std::uint16_t field) {
  const std::vector<std::uint8_t>& data = validator.data();
  return CreateValidatorDefinition(validator.kind(), field, validator.options(),
                                   data.empty() ? nullptr : data.data(),
                                   static_cast<std::uint32_t>(data.size()));
}

void ChangeListSource(EditableValidator* validator, int source,
                      const std::vector<NamedList>& lists) {
  // Does nothing for kinds that have no list.
  if (validator == nullptr || validator->kind() > kValidateUnindex) return;
  const int before = (validator->options() & kListSourceMask) >> 12;
  std::vector<std::uint8_t> text;
  // The lookup must come before setData, since until then the data holds the list's name. A name
  // that is not found leaves the text empty.
  if (before == kListNamed && source == kListInline) {
    if (const NamedList* list = FindNamedListAnsi(lists, dataText(*validator)); list != nullptr) {
      text.assign(list->text.begin(), list->text.end());
    }
  }
  // Changes the source bits alone: 0x300C with source 1 becomes 0x100C.
  validator->setOptions(
      static_cast<std::uint16_t>((validator->options() & ~kListSourceMask) | ((source & 3) << 12)));
  // The old text goes even when source equals the current one.
  validator->setData(std::move(text));
}

std::u16string ReformatCenturyText(const EditableValidator& validator) {
  const std::string text = std::to_string(storedCentury(validator));
  return std::u16string(text.begin(), text.end());
}

std::u16string ReformatCenturySpan(const EditableValidator& validator) {
  const int century = storedCentury(validator);
  char text[32] = {};
  // The span includes both ends, so 1900 gives "= 1900 - 1999". A century is at most 65535, so the
  // text fits the buffer easily.
  std::snprintf(text, sizeof text, "= %.4d - %.4d", century, century + 99);
  return std::u16string(text, text + std::strlen(text));
}

EditableValidator* MakeEditableValidator(const ValidatorDefinition& definition,
                                         const void* context) {
  if (!definition.known()) return nullptr;
  EditableValidator* validator =
      CreateEditableValidator(context, definition.kind(), definition.field());
  if (validator == nullptr) return nullptr;
  validator->setOptions(definition.options());
  try {
    validator->setData(
        std::vector<std::uint8_t>(definition.data(), definition.data() + definition.dataLength()));
  } catch (const std::bad_alloc&) {
    delete validator;
    return nullptr;
  }
  return validator;
}

bool MakeValidatorDefinitions(const ValidatorSet& set, std::uint16_t field,
                              std::vector<ValidatorDefinition*>* validators) {
  // The vector may already hold other definitions; first marks where this call's own begin, so a
  // failure undoes just those.
  const std::size_t first = validators->size();
  for (int i = 0; i < set.count(); ++i) {
    const EditableValidator* validator = set.at(i);
    if (validator == nullptr) continue;
    ValidatorDefinition* definition = MakeValidatorDefinition(*validator, field);
    if (definition != nullptr) {
      try {
        validators->push_back(definition);
        // Skips the undo code below, which is reached only when a definition could not be made or
        // stored.
        continue;
      } catch (const std::bad_alloc&) {
        definition->release();
      }
    }
    for (std::size_t j = first; j < validators->size(); ++j) (*validators)[j]->release();
    validators->resize(first);
    return false;
  }
  return true;
}

bool CollectValidators(const std::vector<const ValidatorSet*>& sets,
                       std::vector<ValidatorDefinition*>* validators) {
  if (validators == nullptr) return false;
  std::vector<ValidatorDefinition*> made;
  for (std::size_t field = 0; field < sets.size(); ++field) {
    if (sets[field] != nullptr &&
        !MakeValidatorDefinitions(*sets[field], static_cast<std::uint16_t>(field), &made)) {
      // The failed call has removed its own definitions, so made holds those of earlier fields.
      // The caller's vector is not touched until everything has succeeded.
      for (ValidatorDefinition* definition : made) definition->release();
      return false;
    }
  }
  *validators = std::move(made);
  return true;
}

std::vector<ValidatorSet*> LoadValidatorSets(const std::vector<ValidatorDefinition*>& validators,
                                             int fieldCount, const void* context) {
  std::vector<ValidatorSet*> sets(static_cast<std::size_t>(std::max(fieldCount, 0)), nullptr);
  for (const ValidatorDefinition* definition : validators) {
    // A definition for a field outside 0 to fieldCount - 1 is passed over.
    if (definition == nullptr || definition->field() >= sets.size()) continue;
    // A reference to the slot, so the set created for a field's first definition lands in sets and
    // later ones join it in order.
    ValidatorSet*& set = sets[definition->field()];
    if (set == nullptr) set = ValidatorSet::create();
    EditableValidator* validator =
        set != nullptr ? MakeEditableValidator(*definition, context) : nullptr;
    if (validator == nullptr) continue;
    set->append(validator);
  }
  return sets;
}

}  // namespace norvane
