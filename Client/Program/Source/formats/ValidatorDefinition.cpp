/*
 * Builds field validators from their stored form, joins list validators into chains, and turns
 * them into titles, descriptions and bytes to store. CreateValidatorDefinition picks a list class
 * or a plain one by kind, and cloning goes back through it. List links own a counted reference to
 * the next link, so chains can share a tail. Wide text is made from the stored bytes on first use,
 * and the trimming and naming helpers build on it. The last functions search a field's validators
 * and the named lists.
 */
#include "Client/Program/Source/formats/ValidatorDefinition.h"

#include <cctype>
#include <cstring>

#include "Client/Program/Source/formats/ValidatorStringIds.h"
#include "Client/Program/Source/formats/ValidatorTexts.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/StoredText.h"

namespace norvane {
namespace {

constexpr uint8_t kStoredDisallowData[] = {'0', 0};

// Relies on the list kinds being the lowest enum values, 0 to 4; the type is unsigned, so no lower
// bound is needed.
bool isListKind(uint16_t kind) { return kind <= kValidateUnindex; }

// Blanks and at least one '0', up to a NUL or the end.
bool isDisallowMark(const uint8_t* data, uint32_t length) {
  // Needed so that empty or all-blank data is not a mark: " 0 0" passes, while "   " and "10" do
  // not.
  bool zero = false;
  for (uint32_t i = 0; i < length && data[i] != 0; ++i) {
    if (data[i] == '0') {
      zero = true;
    } else if (data[i] != ' ') {
      return false;
    }
  }
  return zero;
}

// Kinds 0-4: a chain of links, each with its own list.
class ListValidatorDefinition final : public ValidatorDefinition {
 public:
  // Gives up only this link's reference. The rest of the chain goes link by link until one is
  // still held elsewhere.
  ~ListValidatorDefinition() override {
    if (next_ != nullptr) next_->release();
  }
  ValidatorDefinition* clone() const override {
    auto* copy = static_cast<ListValidatorDefinition*>(cloneLink());
    if (copy != nullptr && next_ != nullptr) {
      // The copy shares the tail instead of duplicating it, so the tail needs a reference of its
      // own for the copy's destructor to release.
      next_->addRef();
      copy->next_ = next_;
    }
    return copy;
  }
  // Inline lists are joined into the first inline link here; other links are copied to the end of
  // the chain. A return of 0 part way leaves the links already merged in place.
  int merge(const ValidatorDefinition& other) override {
    if (!other.canChain()) return 0;
    for (const ValidatorDefinition* link = &other; link != nullptr; link = link->next()) {
      // Looked up again on each pass, because a link copied earlier may now be the first inline
      // one. Merging inline "a" and inline "b" into a chain with only a file link copies "a", then
      // extends that copy to "a b".
      ListValidatorDefinition* inlineLink = firstInlineLink();
      if (link->listSource() == kListInline && inlineLink != nullptr) {
        if (!inlineLink->appendList(*link)) return 0;
        continue;
      }
      // The cast holds because only the list class returns true from canChain, and its chains
      // contain only list links.
      ValidatorDefinition* copy = static_cast<const ListValidatorDefinition*>(link)->cloneLink();
      if (copy == nullptr) return 0;
      last()->next_ = static_cast<ListValidatorDefinition*>(copy);
    }
    return 1;
  }
  bool canChain() const override { return true; }
  // Options 0x2010 give 0x2000 after the mask, then 2, kListDatabaseField; the no-override bit
  // does not disturb the result.
  int listSource() const override { return (options_ & kListSourceMask) >> 12; }
  const ValidatorDefinition* next() const override { return next_; }
  void appendDescription(std::u16string* text) const override;

  // Converts on the first call and keeps the result. The text is copied into wide_, so it outlives
  // the local buffer.
  const std::u16string& wide() const {
    if (!wideMade_) {
      ByteBuffer buffer;
      int32_t units = 0;
      const char16_t* wide =
          TextToWideCounted(reinterpret_cast<const char*>(data_), length_, &buffer, &units);
      wide_.assign(wide, static_cast<size_t>(units));
      wideMade_ = true;
    }
    return wide_;
  }

 protected:
  ValidatorDefinition* cloneLink() const override {
    return CreateValidatorDefinition(kind_, field_, options_, data_, length_);
  }

 private:
  ListValidatorDefinition* firstInlineLink() {
    for (ListValidatorDefinition* link = this; link != nullptr; link = link->next_) {
      if (link->listSource() == kListInline) return link;
    }
    return nullptr;
  }
  ListValidatorDefinition* last() {
    ListValidatorDefinition* link = this;
    while (link->next_ != nullptr) link = link->next_;
    return link;
  }
  // This list, a blank and the other's; the user may override only when
  // both allowed it.
  bool appendList(const ValidatorDefinition& other) {
    // NULs at the end are dropped from both parts so that none is left in the middle: "a b" NUL
    // and "c" NUL become "a b c", stored without a terminator.
    std::string joined(reinterpret_cast<const char*>(data_), length_);
    while (!joined.empty() && joined.back() == 0) joined.pop_back();
    std::string added(reinterpret_cast<const char*>(other.data()), other.dataLength());
    while (!added.empty() && added.back() == 0) added.pop_back();
    joined += ' ';
    joined += added;
    if (!setData(reinterpret_cast<const uint8_t*>(joined.data()),
                 static_cast<uint32_t>(joined.size()))) {
      return false;
    }
    options_ |= other.options() & kValidatorNoOverride;
    // The cached wide text belongs to the old bytes, so the next wide() call must convert again.
    wideMade_ = false;
    return true;
  }

  ListValidatorDefinition* next_ = nullptr;
  mutable std::u16string wide_;
  mutable bool wideMade_ = false;
};

// The base class already has the behaviour for kinds without a list; its constructor is protected,
// so this type exists to be created.
class PlainValidatorDefinition final : public ValidatorDefinition {};

// Holds the text that describe() returns, so the pointer a caller got is good only until the next
// describe() on any definition.
std::u16string g_describeBuffer;

}  // namespace

ValidatorDefinition::~ValidatorDefinition() { PrivateHeapFree(data_); }

// Copies before freeing, so a failed allocation leaves the old data intact and data may point into
// the old block. Null or zero-length input clears the data and succeeds.
bool ValidatorDefinition::setData(const uint8_t* data, uint32_t length) {
  uint8_t* copy = nullptr;
  if (data != nullptr && length > 0) {
    copy = static_cast<uint8_t*>(PrivateHeapAlloc(length));
    if (copy == nullptr) return false;
    std::memcpy(copy, data, length);
  }
  PrivateHeapFree(data_);
  data_ = copy;
  length_ = copy != nullptr ? length : 0;
  return true;
}

ValidatorDefinition* ValidatorDefinition::cloneLink() const {
  return CreateValidatorDefinition(kind_, field_, options_, data_, length_);
}

ValidatorDefinition* ValidatorDefinition::clone() const { return cloneLink(); }

int ValidatorDefinition::merge(const ValidatorDefinition&) { return 0; }

std::u16string ValidatorDefinition::title() const {
  if (!known()) return std::u16string();
  // The kind is added to the first id, so the name strings must have consecutive ids in enum
  // order.
  std::u16string text = ValidatorText(IDS_VAL_KIND_NAME_FIRST + kind_);
  if (isListKind(kind_) || kind_ == kValidateCountTerms || kind_ == kValidateTermLength ||
      kind_ == kValidateDisallowTypes) {
    // With both bits set the value is 0x0C, which equals neither single scope, so it gets the same
    // suffix as no bits.
    const uint16_t scope = options_ & kScopeMask;
    text += ValidatorText(scope == kScopeIndexed     ? IDS_VAL_SCOPE_INDEXED
                          : scope == kScopeUnindexed ? IDS_VAL_SCOPE_UNINDEXED
                                                     : IDS_VAL_SCOPE_ALL);
  }
  return text;
}

bool ValidatorDefinition::isCheck() const {
  switch (kind_) {
    case kValidateWords:
    case kValidateNumbers:
    case kValidateDates:
    case kValidateFieldLength:
    case kValidateCountTerms:
    case kValidateUniqueTerm:
    case kValidateTermLength:
    case kValidateDisallowTypes:
      return true;
    default:
      return false;
  }
}

void ValidatorDefinition::appendDescription(std::u16string* text) const {
  AppendValidatorDescription(kind_, options_, data_, length_, kListInline, text);
}

void ListValidatorDefinition::appendDescription(std::u16string* text) const {
  AppendValidatorDescription(kind_, options_, data_, length_, listSource(), text);
}

const char16_t* ValidatorDefinition::describe() const {
  g_describeBuffer.clear();
  for (const ValidatorDefinition* link = this; link != nullptr; link = link->next()) {
    // The break goes in only after some text, so a first link with an empty description leaves no
    // blank line on top.
    if (!g_describeBuffer.empty()) g_describeBuffer += u"\r\n";
    link->appendDescription(&g_describeBuffer);
  }
  return g_describeBuffer.c_str();
}

void ValidatorDefinition::release() {
  if (--refCount_ <= 0) PrivateHeapDelete(this);
}

// Must be used together with storedData: kind 7 with the bytes given there is read back by
// CreateValidatorDefinition as kind 15.
uint16_t ValidatorDefinition::storedKind() const {
  return kind_ == kValidateDisallowTypes ? static_cast<uint16_t>(kValidateCountTerms) : kind_;
}

// The pointer handed out stays owned by the definition or by the constant, so the caller must not
// free it.
void ValidatorDefinition::storedData(const uint8_t** data, uint32_t* length) const {
  if (kind_ == kValidateDisallowTypes) {
    *data = kStoredDisallowData;
    *length = sizeof kStoredDisallowData;
    return;
  }
  const bool any = data_ != nullptr && length_ > 0;
  *data = any ? data_ : nullptr;
  *length = any ? length_ : 0;
}

bool ValidatorDefinition::hasListData() const {
  return isListKind(kind_) && data_ != nullptr && length_ > 0;
}

ValidatorDefinition* CreateValidatorDefinition(uint16_t kind, uint16_t field, uint16_t options,
                                               const uint8_t* data, uint32_t length) {
  ValidatorDefinition* definition = nullptr;
  if (isListKind(kind)) {
    definition = PrivateHeapNew<ListValidatorDefinition>();
  } else {
    definition = PrivateHeapNew<PlainValidatorDefinition>();
  }
  if (definition == nullptr) return nullptr;
  definition->kind_ = kind;
  definition->field_ = field;
  definition->options_ = options;
  // The mark itself is not kept, since storedData supplies it again. Kinds 7 and 15 both use the
  // plain class, so changing the kind after creation is fine.
  if (kind == kValidateCountTerms && data != nullptr && isDisallowMark(data, length)) {
    definition->kind_ = kValidateDisallowTypes;
  } else if (!definition->setData(data, length)) {
    // The count is still 1 here, so this deletes the half-made definition.
    definition->release();
    return nullptr;
  }
  return definition;
}

const std::u16string& ValidatorWideData(const ValidatorDefinition& definition) {
  static const std::u16string none;
  if (!definition.canChain()) return none;
  return static_cast<const ListValidatorDefinition&>(definition).wide();
}

std::u16string TrimmedValidatorData(const ValidatorDefinition& definition) {
  const std::u16string& text = ValidatorWideData(definition);
  const auto blank = [](char16_t c) {
    // The range test comes first because isspace is undefined for values beyond unsigned char.
    // Wider blanks such as U+00A0 are therefore kept.
    return c == 0 || (c <= 127 && std::isspace(static_cast<int>(c)) != 0);
  };
  size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  // Bounded by end, so text of blanks alone gives an empty string.
  size_t start = 0;
  while (start < end && blank(text[start])) ++start;
  return text.substr(start, end - start);
}

std::u16string NamedListReference(const ValidatorDefinition& definition) {
  if (!definition.canChain() || definition.listSource() != kListNamed) return {};
  return TrimmedValidatorData(definition);
}

// The first matching validator decides; later ones for the same field are not looked at.
int AutoNumberMode(const std::vector<ValidatorDefinition*>& validators, uint16_t field) {
  for (const ValidatorDefinition* v : validators) {
    if (v != nullptr && v->field() == field && v->kind() == kValidateAutoNumber) {
      return (v->options() & 0x01) != 0 ? 2 : 1;
    }
  }
  return 0;
}

NamedList MakeNamedList(std::u16string name, std::string text) {
  NamedList list;
  list.name = std::move(name);
  ByteBuffer buffer;
  int32_t units = 0;
  const char16_t* wide =
      TextToWideCounted(text.data(), static_cast<int64_t>(text.size()), &buffer, &units);
  list.wide.assign(wide, static_cast<size_t>(units));
  // Moved only after the conversion above has read it.
  list.text = std::move(text);
  return list;
}

// Compares exactly, case included, and the first of equal names wins. The result points into the
// vector, so it is lost when the vector reallocates.
const NamedList* FindNamedList(const std::vector<NamedList>& lists, std::u16string_view name) {
  for (const NamedList& list : lists) {
    if (list.name == name) return &list;
  }
  return nullptr;
}

const NamedList* FindNamedListAnsi(const std::vector<NamedList>& lists, std::string_view name) {
  ByteBuffer buffer;
  int32_t units = 0;
  const char16_t* wide =
      TextToWideCounted(name.data(), static_cast<int64_t>(name.size()), &buffer, &units);
  // The view may refer to buffer, which therefore has to live until the search is done.
  return FindNamedList(lists, std::u16string_view(wide, static_cast<size_t>(units)));
}

}  // namespace norvane
