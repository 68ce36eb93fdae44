#pragma once
// The rights of one client over one format file, loaded from the profile
// the client chose: a byte per field (0 free, 1 restricted: read but not
// written, 2 hidden), the option word with bits 30 and 31 computed, the
// profile number and the password and locked states. Until a profile is
// admitted the record is locked and every format and field counts as
// hidden.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/storage/FmtFormat.h"
#include "Engine/storage/NamedItemStore.h"

namespace norvane {

class FmtFile;

inline constexpr uint32_t kRightsHasPassword = 1;
inline constexpr uint32_t kRightsLocked = 2;
inline constexpr size_t kMaxFormatNameBytes = 63;

class FmtFileRef : public FormatRights {
 public:
  // Empty rights, state 0; holds one use of formatFile (may be null).
  explicit FmtFileRef(FmtFile* formatFile);
  ~FmtFileRef() override;
  FmtFileRef(const FmtFileRef&) = delete;
  FmtFileRef& operator=(const FmtFileRef&) = delete;

  // Replaces the format file; the use moves to the new one.
  void setFormatFile(FmtFile* formatFile);
  // Where the profiles are read: the format file's named items, unless a
  // store is given here (the caller keeps it alive).
  void setNamedItems(NamedItemStore* items) { items_ = items; }
  NamedItemStore* namedItems() const { return items_; }

  void clearRights();
  void freeRights();
  // Copies option word, profile number, the password bit and the field
  // bytes (at least one) and clears locked.
  static void takeRights(FmtFileRef& to, const FmtFileRef& from);
  void setRights(int32_t profile, uint32_t optionWord, const uint8_t* fieldBytes, uint32_t count,
                 bool hasPassword);
  void lock() { state_ |= kRightsLocked; }

  bool fieldHidden(int field) const;
  bool fieldProtected(int field) const;
  // 2 when the profile lists the format with kind 2, else 1 with kind 1,
  // else 0.
  int formatKind(const char* name) const;
  bool mayNotOpen(const char* name) const override;
  bool mayNotChange(const char* name) const;
  // 17 for a name longer than 63 bytes; 35 when the profile forbids
  // writing the format; otherwise the format's lookup (17 when absent).
  Status checkFormatWrite(const char* name) const;

  FmtFile* formatFile() const override { return formatFile_; }
  int profile() const override { return profileNumber_; }

  std::vector<uint8_t> fieldRights_;
  uint32_t fieldCount_ = 0;
  uint32_t rights_ = 0;
  int32_t profileNumber_ = 0;
  uint32_t state_ = 0;
  uint32_t constructed_ = 1;

 private:
  void attachItems();

  FmtFile* formatFile_ = nullptr;
  std::unique_ptr<NamedItemStore> ownItems_;
  NamedItemStore* items_ = nullptr;
};

// Loads profile into rights: 17 when the profile has no name (rights
// unchanged), 255 when memory runs out, else 0. fieldCount is the format
// file's field count.
Status LoadProfileRights(FmtFileRef& rights, int32_t profile, NamedItemStore& items,
                         uint32_t fieldCount);
// The same from the rights' format file.
Status LoadProfileRights(FmtFileRef& rights, int32_t profile);

}  // namespace norvane
