#pragma once
// Field validators of a format file: checks a field's text must pass and
// actions applied when a record is saved, in their stored form (kind, field,
// options, data), and the named word lists they may refer to. Kinds 0-4
// check or index against a list and can be chained: several list
// validators of one field merge into one chain. A kind this version does
// not know (a later version's) is kept as it was read, does nothing and is
// written back unchanged. Descriptions are built from resource strings.
//
// REQUIRES: the UI thread (descriptions share one buffer).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

enum ValidatorKind : uint16_t {
  kValidateWords = 0,
  kValidateNumbers = 1,
  kValidateDates = 2,
  kValidateIndex = 3,
  kValidateUnindex = 4,
  kValidateDefaultEntry = 5,
  kValidateFieldLength = 6,
  kValidateCountTerms = 7,
  kValidateReformatDate = 8,
  kValidateUniqueTerm = 9,
  kValidateTermLength = 10,
  kValidateChangeCase = 11,
  kValidateSpelling = 12,
  kValidateThesaurus = 13,
  kValidateAutoNumber = 14,
  kValidateDisallowTypes = 15,
};
inline constexpr uint16_t kLastValidatorKind = 15;

// Options of list validators: where the list is (bits 12-13).
inline constexpr uint16_t kListSourceMask = 0x3000;
inline constexpr int kListInline = 0;
inline constexpr int kListFile = 1;
inline constexpr int kListDatabaseField = 2;
inline constexpr int kListNamed = 3;
inline constexpr uint16_t kValidatorNoOverride = 0x10;
// Options of scoped kinds: which terms they take (both bits or neither:
// every term).
inline constexpr uint16_t kScopeMask = 0x0C;
inline constexpr uint16_t kScopeIndexed = 0x04;
inline constexpr uint16_t kScopeUnindexed = 0x08;

class ValidatorDefinition {
 public:
  virtual ~ValidatorDefinition();
  // A new definition of the same kind, field, options and data (list kinds
  // share the rest of the chain); null when out of memory.
  virtual ValidatorDefinition* clone() const;
  // Merges other's chain into this one; 0 when this kind cannot chain or a
  // link could not be copied (the chain is left as far as it got).
  virtual int merge(const ValidatorDefinition& other);
  virtual bool canChain() const { return false; }
  // The kind's name, list and scoped kinds with their scope suffix.
  virtual std::u16string title() const;
  virtual bool isCheck() const;
  virtual int listSource() const { return kListInline; }
  // Adds this definition's own description (list kinds: this link's).
  virtual void appendDescription(std::u16string* text) const;

  // The description of the definition (list kinds: of every link), in a
  // buffer shared by every call.
  const char16_t* describe() const;
  // One reference less; the last deletes the definition.
  void release();
  void addRef() { ++refCount_; }

  uint16_t kind() const { return kind_; }
  uint16_t field() const { return field_; }
  uint16_t options() const { return options_; }
  const uint8_t* data() const { return data_; }
  uint32_t dataLength() const { return length_; }
  bool known() const { return kind_ <= kLastValidatorKind; }

  // The stored form: kind 15 is stored as kind 7 with "0" and NUL.
  uint16_t storedKind() const;
  // The bytes to store (data may be null with length 0).
  void storedData(const uint8_t** data, uint32_t* length) const;
  bool hasListData() const;
  // The next link of a list kind's chain, null for none and other kinds.
  virtual const ValidatorDefinition* next() const { return nullptr; }

 protected:
  friend ValidatorDefinition* CreateValidatorDefinition(uint16_t, uint16_t, uint16_t,
                                                        const uint8_t*, uint32_t);
  ValidatorDefinition() = default;
  bool setData(const uint8_t* data, uint32_t length);
  virtual ValidatorDefinition* cloneLink() const;

  int32_t refCount_ = 1;
  uint16_t kind_ = 0;
  uint16_t field_ = 0;
  uint16_t options_ = 0;
  uint32_t length_ = 0;
  uint8_t* data_ = nullptr;
};

// The definition of a stored validator (data copied); a kind 7 whose data
// is blanks and at least one '0' is "Disallow types". Kinds above 15 give
// a definition that does nothing. Null when out of memory.
ValidatorDefinition* CreateValidatorDefinition(uint16_t kind, uint16_t field, uint16_t options,
                                               const uint8_t* data, uint32_t length);

// The data of a list kind as wide text (UTF-8 behind the byte-order mark,
// else Windows-1252), made once and kept.
const std::u16string& ValidatorWideData(const ValidatorDefinition& definition);

// The data of a list kind as wide text without the blanks (ASCII white
// space) and NULs around it: the file, field or shared list it names.
std::u16string TrimmedValidatorData(const ValidatorDefinition& definition);
// The name of the shared list a list validator of that source takes its
// words from; empty for a validator of another source or kind (links of
// a chain are asked one by one).
std::u16string NamedListReference(const ValidatorDefinition& definition);

// 1 when the field has an "Automatic numbering" validator, 2 when that one
// has option 0x01, else 0.
int AutoNumberMode(const std::vector<ValidatorDefinition*>& validators, uint16_t field);

struct NamedList {
  std::u16string name;
  std::string text;     // stored 8-bit text
  std::u16string wide;  // the text as wide text
};
// The list whose name equals name; null when none.
const NamedList* FindNamedList(const std::vector<NamedList>& lists, std::u16string_view name);
const NamedList* FindNamedListAnsi(const std::vector<NamedList>& lists, std::string_view name);
// A list of a stored name and text, its wide form made.
NamedList MakeNamedList(std::u16string name, std::string text);

}  // namespace norvane
