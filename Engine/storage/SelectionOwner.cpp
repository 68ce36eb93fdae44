/*
 * Decides which fields a selection may search from the profile's rights and the format file's
 * attributes, with permissive answers where either is null.
 */
#include "Engine/storage/SelectionOwner.h"

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/shared/BlobItemLayouts.h"

namespace norvane {

namespace {
// Testing both bits together demands that one is set and the other clear: 0x80 passes, 0x90 does
// not.
constexpr uint16_t kDefinedMask =
    format_file_blob::kAttributeExists | format_file_blob::kAttributeDeleted;
}  // namespace

bool SelectionOwner::fieldExcluded(int field) const {
  return rights_ != nullptr && rights_->fieldHidden(field);
}

bool SelectionOwner::fieldDefined(int field) const {
  if (field < 0) return false;
  if (formatFile_ == nullptr) return field <= kMaxIndexedField;
  const auto& definitions = formatFile_->definitions_;
  // Both checks come before the lookup, since the attribute table may be shorter than the field
  // number.
  if (!definitions.fieldInTable(field) ||
      static_cast<size_t>(field) >= definitions.attributes.size())
    return false;
  return (definitions.attributes[static_cast<size_t>(field)] & kDefinedMask) ==
         format_file_blob::kAttributeExists;
}

int SelectionOwner::fieldCount() const {
  if (formatFile_ == nullptr) return kMaxIndexedField + 1;
  return formatFile_->fieldCount();
}

}  // namespace norvane
