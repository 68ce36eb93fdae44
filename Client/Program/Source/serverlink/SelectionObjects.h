#pragma once
// The selection code's objects as the server link's requests see them: the
// field list of a sequence (FieldSpec), the index cursor that takes a built
// sequence (IDESC) and the key selector of a duplicate search
// (SelectionDescriptor). The selection code implements them; tests use
// fakes.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

// A list of fields, each entry the field number with bit 15 set for a
// descending key.
class FieldSpec {
 public:
  static constexpr int kNone = 0;
  static constexpr int kOneField = 1;
  static constexpr int kAllFields = 2;
  static constexpr int kList = 3;

  virtual int kind() const = 0;
  // The entries as they go on the wire: none for kNone and kAllFields,
  // one for kOneField, the list's for kList.
  virtual std::vector<std::uint16_t> wireEntries() const = 0;

 protected:
  ~FieldSpec() = default;
};

// An index cursor that can be given a sequence of records. Counted: a
// request that keeps one holds a use.
class IDESC {
 public:
  // The sequence data of S_FINAL_SEQUENCE_DATA: 0 or an error code.
  virtual Status loadSequence(std::uint32_t countOrKind, const std::uint8_t* data,
                              std::uint32_t length) = 0;
  virtual void addRef() = 0;
  virtual void release() = 0;

 protected:
  ~IDESC() = default;
};

// The sort keys that order the records of a duplicate search.
class SelectionDescriptor {
 public:
  static constexpr int kNone = 0;
  static constexpr int kSingle = 1;
  static constexpr int kCustomSequence = 2;
  static constexpr int kList = 3;

  virtual int kind() const = 0;
  // kSingle: the 15-bit value and the flag that sets bit 15.
  virtual std::uint16_t value() const = 0;
  virtual bool flag() const = 0;
  // kList: the stored 16-bit items.
  virtual const std::vector<std::uint16_t>& items() const = 0;

 protected:
  ~SelectionDescriptor() = default;
};

}  // namespace norvane
