#pragma once
// The validators of one field as the format designer edits them: a set of
// editable validators (kind, options, data) that the "Validation" page of
// the field's properties lists, reorders and checks, written to and read
// from the designer's clipboard stream, and turned into the format file's
// validator definitions when the designer saves (and back when it opens a
// format file).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Platform/com/HResult.h"
#include "Platform/com/Stream.h"

namespace norvane {

class EditableValidator {
 public:
  EditableValidator(const void* context, std::uint16_t kind, std::uint16_t options)
      : context_(context), kind_(kind), options_(options) {}
  // A validator of the same kind with the options and data copied; null when
  // out of memory.
  EditableValidator* clone() const;
  // The data as wide text when the list is a named list, else empty.
  std::u16string namedListName() const;

  std::uint16_t kind() const { return kind_; }
  std::uint16_t options() const { return options_; }
  void setOptions(std::uint16_t options) { options_ = options; }
  const std::vector<std::uint8_t>& data() const { return data_; }
  void setData(std::vector<std::uint8_t> data) { data_ = std::move(data); }
  const void* context() const { return context_; }

 private:
  const void* context_;
  std::uint16_t kind_;
  std::uint16_t options_;
  std::vector<std::uint8_t> data_;
};

// The options a new validator of the kind starts with.
std::uint16_t NewValidatorOptions(std::uint16_t kind);
// A new validator of the kind for the designer's field context; null for a
// kind above 15 or when out of memory.
EditableValidator* CreateEditableValidator(const void* context, std::uint16_t kind,
                                           std::uint16_t field);

class ValidatorSet {
 public:
  static ValidatorSet* create();
  void addRef() { ++refCount_; }
  // The last release deletes every validator.
  void release();

  int count() const { return static_cast<int>(validators_.size()); }
  EditableValidator* at(int index) const;
  // Takes the validator; false (the validator deleted) when out of memory.
  bool append(EditableValidator* validator);
  bool remove(int index);
  // Moves the validator at from to to, shifting those between; false for an
  // index outside the set.
  bool move(int from, int to);
  // Grows with empty slots or deletes the surplus.
  bool resize(int count);
  void clear();
  // Every validator cloned; null when one cannot be.
  ValidatorSet* clone() const;

  // uint32 count, then per validator a 12-byte header (int32 kind, 2 bytes
  // not used, uint16 options, uint32 data length) and the data.
  HRESULT write(IStream* stream) const;
  // A set read from the stream; E_OUTOFMEMORY for a kind above 15, the
  // stream's error otherwise; nothing is returned on failure.
  static HRESULT read(IStream* stream, const void* context, ValidatorSet** set);

 private:
  ValidatorSet() = default;
  ~ValidatorSet();
  int refCount_ = 1;
  std::vector<EditableValidator*> validators_;
};

// The check the page makes at OK: 0 when the set is acceptable, else the
// message string (caption IDS_VAL_INVALID_TYPE) with the index of the entry
// that offends (the second of a kind that may appear once).
std::uint32_t CheckValidatorSet(const ValidatorSet& set, int* offending);

// The validator definition of an editable validator for the field (the
// page's description); null when out of memory.
ValidatorDefinition* MakeValidatorDefinition(const EditableValidator& validator,
                                             std::uint16_t field);

// A list kind's list source becomes source: the list text is emptied,
// except that going from a named list back to a list given here copies
// that named list's text.
void ChangeListSource(EditableValidator* validator, int source,
                      const std::vector<NamedList>& lists);

// "Reformat a date": the century shown (2000 when unset) and its span of
// 100 years as "= %04.4d - %04.4d".
std::u16string ReformatCenturyText(const EditableValidator& validator);
std::u16string ReformatCenturySpan(const EditableValidator& validator);

// An editable validator of a stored definition (kind, options and data)
// for the designer's field context; null for a kind this version does not
// know or when out of memory.
EditableValidator* MakeEditableValidator(const ValidatorDefinition& definition,
                                         const void* context);
// The definitions of a set's validators for the field, appended to
// validators; false and nothing appended when any cannot be made.
bool MakeValidatorDefinitions(const ValidatorSet& set, std::uint16_t field,
                              std::vector<ValidatorDefinition*>* validators);

// The format file's validator array from the designer's sets, sets[f]
// holding field f's validators (null for none), in field order; false and
// nothing made when any definition cannot be made.
bool CollectValidators(const std::vector<const ValidatorSet*>& sets,
                       std::vector<ValidatorDefinition*>* validators);
// The designer's sets from a format file's validators, one per field
// (null where a field has none); the caller releases them.
std::vector<ValidatorSet*> LoadValidatorSets(const std::vector<ValidatorDefinition*>& validators,
                                             int fieldCount, const void* context);

}  // namespace norvane
