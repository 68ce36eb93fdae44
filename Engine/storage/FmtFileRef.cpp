/*
 * Holds one use of a format file object together with the rights of one profile, and answers
 * whether fields and formats may be seen, opened or changed. LoadProfileRights reads the rights
 * from named items, or setRights and takeRights put them in directly. The yes-or-no queries then
 * judge from that copy, with formatKind going back to the named items for the kind of a single
 * format. While kRightsLocked is set, those queries refuse before looking at anything else.
 */
#include "Engine/storage/FmtFileRef.h"

#include <cstring>
#include <new>

#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/ProfileLists.h"

namespace norvane {

FmtFileRef::FmtFileRef(FmtFile* formatFile) : formatFile_(formatFile) {
  if (formatFile_ != nullptr) FmtFileAddRef(formatFile_);
  attachItems();
}

FmtFileRef::~FmtFileRef() {
  if (formatFile_ != nullptr) FmtFileRelease(formatFile_);
}

// Has to run after each change of formatFile_, because the item store is built on that object's
// DataFile. items_ is null when there is no file, which formatKind and LoadProfileRights test for.
void FmtFileRef::attachItems() {
  ownItems_.reset();
  items_ = nullptr;
  if (formatFile_ != nullptr && formatFile_->file_ != nullptr) {
    ownItems_ = std::make_unique<DataFileNamedItems>(formatFile_->file_);
    items_ = ownItems_.get();
  }
}

// The rights already loaded stay as they are; only the object and its item store change.
void FmtFileRef::setFormatFile(FmtFile* formatFile) {
  if (formatFile == formatFile_) return;
  if (formatFile != nullptr) FmtFileAddRef(formatFile);
  if (formatFile_ != nullptr) FmtFileRelease(formatFile_);
  formatFile_ = formatFile;
  attachItems();
}

// Setting state_ to 0 also lifts kRightsLocked.
void FmtFileRef::clearRights() {
  fieldRights_.clear();
  fieldCount_ = 0;
  rights_ = 0;
  profileNumber_ = 0;
  state_ = 0;
}

// Gives back the memory of the field bytes but keeps options, profile number and state. With a
// count of 0, the field queries answer false unless the rights are locked.
void FmtFileRef::freeRights() {
  fieldRights_.clear();
  fieldRights_.shrink_to_fit();
  fieldCount_ = 0;
}

void FmtFileRef::takeRights(FmtFileRef& to, const FmtFileRef& from) {
  to.setRights(from.profileNumber_, from.rights_, from.fieldRights_.data(), from.fieldCount_,
               (from.state_ & kRightsHasPassword) != 0);
}

// Replaces state_ as a whole, so a lock does not survive, and takeRights carries over just the
// password bit. LoadProfileRights, by contrast, keeps the other state bits.
void FmtFileRef::setRights(int32_t profile, uint32_t optionWord, const uint8_t* fieldBytes,
                           uint32_t count, bool hasPassword) {
  rights_ = optionWord;
  profileNumber_ = profile;
  fieldRights_.assign(count == 0 ? 1 : count, 0);
  if (fieldBytes != nullptr && count != 0) std::memcpy(fieldRights_.data(), fieldBytes, count);
  fieldCount_ = count;
  state_ = hasPassword ? kRightsHasPassword : 0;
}

// A field number outside the loaded bytes counts as not hidden.
bool FmtFileRef::fieldHidden(int field) const {
  if ((state_ & kRightsLocked) != 0) return true;
  return field >= 0 && static_cast<uint32_t>(field) < fieldCount_ && (fieldRights_[field] & 2) != 0;
}

// The mask 3 takes in both kinds: a field byte of 1 is protected but not hidden, a byte of 2 is
// both.
bool FmtFileRef::fieldProtected(int field) const {
  if ((state_ & kRightsLocked) != 0) return true;
  return field >= 0 && static_cast<uint32_t>(field) < fieldCount_ && (fieldRights_[field] & 3) != 0;
}

// Hidden wins when a format is listed with both kinds. Profile 0 gets kind 0 without a lookup.
int FmtFileRef::formatKind(const char* name) const {
  if (items_ == nullptr || profileNumber_ == 0) return 0;
  const uint32_t kinds = ProfileFormatKind(*items_, ProfileSection(profileNumber_), name);
  if ((kinds & kFormatKindHidden) != 0) return 2;
  return (kinds & kFormatKindRestricted) != 0 ? 1 : 0;
}

bool FmtFileRef::mayNotOpen(const char* name) const {
  if ((state_ & kRightsLocked) != 0) return true;
  if (name[0] == '!' && (rights_ & kOptionOpenBang) == 0) return true;
  if (name[0] == '\0' && (rights_ & kOptionOpenUnnamed) == 0) return true;
  // The option says that the profile lists no format of kind 2, which saves reading the named
  // items for each name.
  if ((rights_ & kOptionNoKindTwoFormats) == 0) return formatKind(name) == 2;
  return false;
}

// A format listed with kind 1 may be opened but not changed, as a field of
// kind 1 may be read but not written.
bool FmtFileRef::mayNotChange(const char* name) const {
  if ((state_ & kRightsLocked) != 0) return true;
  if (name[0] == '!') {
    if ((rights_ & kOptionChangeBang) == 0) return true;
  } else if (name[0] == '\0') {
    if ((rights_ & kOptionChangeUnnamed) == 0) return true;
  } else if ((rights_ & kOptionChangeOrdinary) == 0) {
    return true;
  }
  // Kind 2 is not reported here, so a caller needs mayNotOpen as well, as checkFormatWrite does.
  if ((rights_ & kOptionNoKindOneFormats) == 0) return formatKind(name) == 1;
  return false;
}

Status FmtFileRef::checkFormatWrite(const char* name) const {
  if (std::strlen(name) > kMaxFormatNameBytes) return kStatusAbsent;
  // Rights are judged before the directory is searched, so a refused name gives the same status
  // whether or not the format exists.
  if (mayNotOpen(name) || mayNotChange(name)) return kStatusRefusedByRights;
  if (formatFile_ == nullptr || formatFile_->file_ == nullptr) return kStatusAbsent;
  FormatEntry entry;
  return FindFormatEntry(*formatFile_->file_, name, &entry);
}

// Everything that can fail is gathered in locals first, so a missing profile or lack of memory
// leaves the rights held before unchanged.
Status LoadProfileRights(FmtFileRef& rights, int32_t profile, NamedItemStore& items,
                         uint32_t fieldCount) {
  const std::string section = ProfileSection(profile);
  std::string name;
  if (items.readNamedItem(section, "Name", &name) != kStatusOk || name.empty() || name[0] == '\0') {
    return kStatusAbsent;
  }
  const bool isProfileZero = profile == 0;
  // The two no-kind bits are dropped from the stored options and set from the actual format lists,
  // since mayNotOpen and mayNotChange skip the lookup on their word.
  const uint32_t options =
      (ReadProfileOptions(items, section) & ~(kOptionNoKindOneFormats | kOptionNoKindTwoFormats)) |
      ProfileFormatListKinds(items, section, isProfileZero);
  std::vector<uint8_t> fields;
  try {
    fields.assign(fieldCount == 0 ? 1 : fieldCount, 0);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  ReadProfileFieldRights(fields.data(), fieldCount, items, section, isProfileZero);
  rights.profileNumber_ = profile;
  rights.rights_ = options;
  rights.fieldCount_ = fieldCount;
  rights.fieldRights_ = std::move(fields);
  // A profile has a password exactly when an empty one does not match.
  const bool hasPassword = !ProfilePasswordMatches(items, profile, nullptr, 0);
  rights.state_ = (rights.state_ & ~kRightsHasPassword) | (hasPassword ? kRightsHasPassword : 0);
  return kStatusOk;
}

Status LoadProfileRights(FmtFileRef& rights, int32_t profile) {
  if (rights.namedItems() == nullptr || rights.formatFile() == nullptr) return kStatusObjectMissing;
  // A negative count is taken as 0; converted directly, -1 would ask for 4,294,967,295 field
  // bytes.
  const int16_t count = rights.formatFile()->fieldCount();
  return LoadProfileRights(rights, profile, *rights.namedItems(),
                           count > 0 ? static_cast<uint32_t>(count) : 0);
}

}  // namespace norvane
