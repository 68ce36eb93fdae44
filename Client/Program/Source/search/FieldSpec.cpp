/*
 * Holds a choice of fields as none, one field, all fields or an ordered list, and converts it to
 * and from text and a packed form. A field travels as a 16-bit code, its number in the low bits
 * and a flag bit for descending order. kind_ decides which other members count, so a change of
 * kind may leave old values behind unused. Text is read through ParseSequenceList, and both
 * readers store their result through setField and setList.
 */
#include "Client/Program/Source/search/FieldSpec.h"

#include <cstring>
#include <new>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::selection {

namespace {
// The packed form writes the count in 16 bits, so a longer list could not be packed.
constexpr int kMaxListLength = 0xFFFF;

char SignOf(std::uint16_t code) { return (code & kFieldCodeDescending) != 0 ? '-' : '+'; }
}  // namespace

FieldSpec::FieldSpec(const FieldSpec& other) : norvane::FieldSpec() { assign(&other); }

FieldSpec& FieldSpec::operator=(const FieldSpec& other) {
  if (this != &other) assign(&other);
  return *this;
}

void FieldSpec::setField(std::uint16_t field, bool descending) {
  kind_ = kOneField;
  fieldNumber_ = field & kFieldCodeNumberMask;
  descending_ = descending ? 1 : 0;
}

// Returns the count stored. A 0 means failure unless count was 0, so callers compare the result
// with the count they passed.
int FieldSpec::setList(int count, const std::uint16_t* codes) {
  if (count < 0 || count > kMaxListLength || (count > 0 && codes == nullptr)) {
    kind_ = kNone;
    return 0;
  }
  // listLength_ also stands for the room known to be in the block. After a list of 5 is replaced
  // by one of 2, a list of 4 allocates anew. At least one element is allocated, so that an empty
  // list still has a block.
  if (count > listLength_ || codes_ == nullptr) {
    codes_.reset(new (std::nothrow) std::uint16_t[count > 0 ? count : 1]);
    if (codes_ == nullptr) {
      listLength_ = 0;
      kind_ = kNone;
      return 0;
    }
  }
  if (count > 0) std::memmove(codes_.get(), codes, static_cast<size_t>(count) * sizeof *codes);
  listLength_ = count;
  kind_ = kList;
  return count;
}

void FieldSpec::clear() { kind_ = kNone; }

// The codes are copied into this object's own block, so the two specs share nothing afterwards. If
// memory runs out the kind ends as kNone. A null source clears the kind but leaves carryStop as it
// was.
void FieldSpec::assign(const FieldSpec* other) {
  if (other == nullptr) {
    kind_ = kNone;
    return;
  }
  carryStop = other->carryStop;
  switch (other->kind_) {
    case kOneField:
      setField(other->fieldNumber_, other->descending_ != 0);
      break;
    case kList:
      setList(other->listLength_, other->codes_.get());
      break;
    default:
      kind_ = other->kind_;
      break;
  }
}

// Two null pointers are equal, a null and a spec are not. Order and direction count in a list, so
// the same fields in another order differ. carryStop is not compared.
bool FieldSpec::equals(const FieldSpec* a, const FieldSpec* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->kind_ != b->kind_) return false;
  switch (a->kind_) {
    case kOneField:
      return a->fieldNumber_ == b->fieldNumber_ && (a->descending_ != 0) == (b->descending_ != 0);
    case kList:
      return a->listLength_ == b->listLength_ &&
             (a->listLength_ == 0 ||
              std::memcmp(a->codes_.get(), b->codes_.get(),
                          static_cast<size_t>(a->listLength_) * sizeof(std::uint16_t)) == 0);
    default:
      return true;
  }
}

// One field gives a sign and its name, such as -Price; a list starts with a star, such as
// *+Title-Price. Fields without a name are left out of a list.
std::string FieldSpec::toText(FormatFile* formatFile) const {
  std::string text;
  switch (kind_) {
    case kOneField: {
      const char* name = formatFile != nullptr ? formatFile->getFieldName(fieldNumber_) : nullptr;
      text += SignOf(singleFieldCode());
      if (name != nullptr) text += name;
      break;
    }
    case kAllFields:
      text = "*";
      break;
    case kList:
      text = "*";
      for (int i = 0; i < listLength_; ++i) {
        const std::uint16_t code = codes_[i];
        const char* name =
            formatFile != nullptr ? formatFile->getFieldName(code & kFieldCodeNumberMask) : nullptr;
        if (name == nullptr) continue;
        text += SignOf(code);
        text += name;
      }
      break;
    default:
      break;
  }
  return text;
}

void FieldSpec::writeMacroText(MacroRecorder* recorder, FormatFile* formatFile) const {
  if (recorder == nullptr || recorder->notRecording()) return;
  recorder->appendQuotedAnsi(toText(formatFile).c_str());
}

// Reads the forms toText writes: empty text is none, a lone star is all fields, a star with names
// is a list, and names without a star must be exactly one. An unknown name leaves the spec
// unchanged.
HRESULT FieldSpec::parse(const char16_t* text, FormatFile* formatFile) {
  if (text == nullptr || *text == u'\0') {
    kind_ = kNone;
    return S_OK;
  }
  if (text[0] == u'*' && text[1] == u'\0') {
    kind_ = kAllFields;
    return S_OK;
  }
  const bool list = text[0] == u'*';
  const std::string names = Utf16ToAnsiText(list ? text + 1 : text);
  // The first pass only counts and checks the names, so the vector can be sized before the second
  // pass fills it.
  const int count = ParseSequenceList(formatFile, nullptr, names.c_str());
  if (count < 0) return kHresultUnknownField;
  std::vector<std::uint16_t> codes;
  try {
    codes.resize(static_cast<size_t>(count > 0 ? count : 1));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ParseSequenceList(formatFile, codes.data(), names.c_str());
  if (list) {
    const std::uint32_t keep = carryStop;
    if (setList(count, codes.data()) != count) return E_OUTOFMEMORY;
    carryStop = keep;
    return S_OK;
  }
  if (count != 1) return E_INVALIDARG;
  setField(codes[0] & kFieldCodeNumberMask, (codes[0] & kFieldCodeDescending) != 0);
  return S_OK;
}

std::uint32_t FieldSpec::packedSize() const {
  return kind_ == kList ? 2u + 2u * static_cast<std::uint32_t>(listLength_) : 0u;
}

// extra must have room for packedSize() bytes: a list of 3 codes takes 2 + 2 * 3 = 8. All fields
// and a list return the same word, and only the extra bytes tell them apart.
std::uint16_t FieldSpec::pack(std::uint8_t* extra) const {
  switch (kind_) {
    case kOneField:
      return static_cast<std::uint16_t>(kPackedOneField | singleFieldCode());
    case kAllFields:
      return kPackedList;
    case kList:
      if (extra != nullptr) {
        putLe16(extra, static_cast<std::uint16_t>(listLength_));
        for (int i = 0; i < listLength_; ++i) putLe16(extra + 2 + 2 * i, codes_[i]);
      }
      return kPackedList;
    default:
      return 0;
  }
}

void FieldSpec::unpack(std::uint16_t word, const std::uint8_t* extra, std::uint32_t length) {
  switch (word & kPackedKindMask) {
    case kPackedOneField:
      setField(word & kFieldCodeNumberMask, (word & kFieldCodeDescending) != 0);
      return;
    case kPackedList: {
      const std::uint32_t count = extra != nullptr && length >= 2 ? getLe16(extra) : 0;
      // An absent, empty or cut-off list is read as all fields. A count of 3 needs 8 bytes, so a
      // length of 7 falls back to kAllFields and no code is read past the end.
      if (count == 0 || 2u + 2u * static_cast<std::uint64_t>(count) > length) {
        kind_ = kAllFields;
        return;
      }
      std::vector<std::uint16_t> codes(count);
      for (std::uint32_t i = 0; i < count; ++i) codes[i] = getLe16(extra + 2 + 2 * i);
      setList(static_cast<int>(count), codes.data());
      return;
    }
    default:
      kind_ = kNone;
      return;
  }
}

// The pointer leads into this object and holds only until the spec is changed or destroyed. A
// single field is put in singleCode_ so that its address outlasts the call. None and all fields
// both give 0 and null.
int FieldSpec::listView(const std::uint16_t** codes) {
  switch (kind_) {
    case kOneField:
      singleCode_ = singleFieldCode();
      *codes = &singleCode_;
      return 1;
    case kList:
      *codes = codes_.get();
      return listLength_;
    default:
      *codes = nullptr;
      return 0;
  }
}

std::vector<std::uint16_t> FieldSpec::wireEntries() const {
  if (kind_ == kOneField) return {singleFieldCode()};
  if (kind_ == kList) return {codes_.get(), codes_.get() + listLength_};
  return {};
}

std::uint16_t FieldSpec::singleFieldCode() const {
  return static_cast<std::uint16_t>(fieldNumber_ | (descending_ != 0 ? kFieldCodeDescending : 0));
}

// With codes null it only counts; otherwise codes must have room for the count such a call
// returned. A name runs up to the next plus or minus, so a name containing either cannot be found.
// For "+Title-Price" the second code carries the descending bit.
int ParseSequenceList(FormatFile* formatFile, std::uint16_t* codes, const char* text) {
  if (text == nullptr) return 0;
  int count = 0;
  std::string name;
  for (const char* p = text; *p != '\0';) {
    bool descending = false;
    if (*p == '+' || *p == '-') {
      descending = *p == '-';
      ++p;
    }
    const char* end = p;
    while (*end != '\0' && *end != '+' && *end != '-') ++end;
    name.assign(p, end);
    p = end;
    const std::uint16_t field =
        !name.empty() && formatFile != nullptr ? formatFile->findField(name.c_str()) : kNoSuchField;
    // One bad name fails the whole text. A trailing sign, as in "Title+", leaves an empty name and
    // fails as well. The upper bound keeps the number clear of the descending bit.
    if (field < 1 || field > kFieldCodeNumberMask) return -1;
    if (codes != nullptr) {
      codes[count] = static_cast<std::uint16_t>(field | (descending ? kFieldCodeDescending : 0));
    }
    ++count;
  }
  return count;
}

}  // namespace norvane::selection
