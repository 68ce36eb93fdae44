#pragma once
// The user profiles of one run of Manage User Profiles as the dialog edits
// them: one ProfileEntry per profile shown or created, kept in the run's
// ProfileRun, the access levels of fields and formats and the rules that
// tie a format's level to the rights word, and what a save sends and what
// its read-back must show.
//
// Access levels: 0 view and edit, 1 view only, 2 invisible.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Engine/service/shared/ProfileMessages.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::profiles {

// State bits of an entry.
inline constexpr std::uint32_t kEntryLoaded = 0x1;  // full data fetched, or new
inline constexpr std::uint32_t kEntryHadPassword = 0x4;
inline constexpr std::uint32_t kEntryProtected = 0x8;
inline constexpr std::uint32_t kEntrySendKey = 0x10;
inline constexpr std::uint32_t kEntryModified = 0x20;
inline constexpr std::uint32_t kEntryPasswordTyped = 0x40;
inline constexpr std::uint32_t kEntryDeleted = 0x80;
inline constexpr std::uint32_t kEntryNew = 0x100;

// Rights bits the levels and pages read.
inline constexpr std::uint32_t kRightEditNative = 0x800;
inline constexpr std::uint32_t kRightAlternativeFormats = 0x1000;
inline constexpr std::uint32_t kRightEditBangFormats = 0x2000;
inline constexpr std::uint32_t kRightUseBangFormats = 0x4000;
inline constexpr std::uint32_t kRightViewNative = 0x8000;
inline constexpr std::uint32_t kRightListed = 0x10000;

inline constexpr int kLevelViewAndEdit = 0;
inline constexpr int kLevelViewOnly = 1;
inline constexpr int kLevelInvisible = 2;

// The name the native format is listed under.
inline constexpr const char* kNativeFormatName = "((native))";
// Passwords shorter than this are refused.
inline constexpr std::size_t kMinimumPasswordLength = 8;

// One row of "Authorised actions:": its text's UI string and its bit.
struct RightRow {
  std::uint32_t stringId;
  std::uint32_t bit;
};
inline constexpr RightRow kRightRows[] = {
    {28981, 0x1},     {28982, 0x2},      {28983, 0x4},     {28984, 0x8},    {28985, 0x10},
    {28986, 0x20},    {28987, 0x40},     {28988, 0x80},    {28989, 0x100},  {28995, 0x200},
    {28996, 0x800},   {28997, 0x1000},   {28998, 0x2000},  {28999, 0x4000}, {29007, 0x40000},
    {29008, 0x80000}, {29010, 0x200000}, {29009, 0x100000}};

struct ProfileEntry {
  std::int32_t number = 0;
  std::string name;
  std::uint8_t key[16] = {};
  std::uint32_t state = 0;
  std::string mainFormat;  // empty: the native format
  std::string shortName;
  std::string longName;
  std::string limitedAccess;  // empty: none
  std::uint32_t rights = 0xFFFFFFFF;
  // Listed format levels: code '0' + level and the name.
  std::vector<wire::FormatListEntry> formatLevels;
  // One level per field from field 0; fields beyond the end have level 0.
  std::vector<std::uint8_t> fieldLevels;

  ProfileEntry();
  ~ProfileEntry();
  ProfileEntry(const ProfileEntry&) = delete;
  ProfileEntry& operator=(const ProfileEntry&) = delete;

  bool has(std::uint32_t bits) const { return (state & bits) == bits; }
  bool isMaster() const { return number == 0; }
  // Sets or clears a rights bit; marks the entry modified when it changed.
  void setRight(std::uint32_t bit, bool on);
};

// Any name beginning with '(' is the native format.
bool IsNativeFormatName(const std::string& name);
// The level the rights imply for a format of that name.
int DefaultFormatLevel(std::uint32_t rights, const std::string& name);
// The larger of the default level and the listed one (found without
// regard to case; none: the default).
int EffectiveFormatLevel(const ProfileEntry& entry, const std::string& name);
// Stores the level: the native format's in the rights (0x8800, 0x8000 or
// neither), any other in the list (an entry of the name is overwritten,
// else one appended). Marks the entry modified when anything changed.
void SetFormatLevel(ProfileEntry& entry, const std::string& name, int level);
// A click's value made a format level: taken modulo 3 and raised, cycling,
// until it is not below the default; always 0 for the master profile.
int FormatLevelForValue(const ProfileEntry& entry, const std::string& name, int value);

int FieldLevel(const ProfileEntry& entry, int field);
// The value modulo 3 (0 for the master profile); the list grows as needed.
void SetFieldLevel(ProfileEntry& entry, int field, int value);

// Fills an unloaded entry from S_PROFILE_GET's parts: 34 (and the entry
// left as it was) when a part is missing or a text or the format list
// runs past its part.
[[nodiscard]] Status FillEntryFromParts(ProfileEntry& entry, const ProfilePartsSink::Part parts[7],
                                        std::uint32_t rights, bool isProtected);

// The entries of one run, newest first.
class ProfileRun {
 public:
  ProfileEntry* add(std::int32_t number, const std::string& name);
  // The entry of that name without regard to case, deleted or not; null.
  ProfileEntry* findByName(const std::string& name);
  // The smallest number 0, 1, 2, ... no entry of the run uses.
  std::int32_t unusedNumber() const;
  // Forgets the entry (one the list box could not take).
  void discard(const ProfileEntry* entry) {
    entries_.remove_if([entry](const ProfileEntry& e) { return &e == entry; });
  }
  void clear() { entries_.clear(); }
  std::list<ProfileEntry>& entries() { return entries_; }
  const std::list<ProfileEntry>& entries() const { return entries_; }

 private:
  std::list<ProfileEntry> entries_;
};

// "New Profile": OK is enabled for a non-empty name with a password of 8
// or more characters, or with none when this is not the first profile.
bool NewProfileAcceptable(std::size_t nameLength, std::size_t passwordLength, bool firstProfile);

// What New Profile makes of a confirmed name and password.
enum class NewProfileOutcome { kMade, kRevived, kNameMissing, kNameTaken };
// Trims the name; revives a deleted entry of the name, refuses a live one,
// else makes a new entry with the smallest unused number, marked new. The
// entry (made or revived) takes bits 0, 4 and 5, bits 3 and 6 exactly when
// the password is not empty, the password's key, and with copyFrom its
// rights and levels. *out is the entry, or null.
NewProfileOutcome AddNewProfile(ProfileRun& run, const std::string& name,
                                const std::string& password, const ProfileEntry* copyFrom,
                                ProfileEntry** out);

// The C_PROFILE_SAVE an entry sends: an entry that had a password and is no
// longer protected is first given the default key with bit 4 (the
// password removed). The data points into the entry and *formats.
ProfileSaveData SaveDataOf(ProfileEntry& entry, std::vector<std::uint8_t>* formats,
                           std::vector<std::uint8_t>* fields);

// Whether S_PROFILE_GET's parts after a save show what the entry sent: its
// name, field and format levels, rights (the rights rule applied to both),
// the four texts, default status and, where a key was sent, protection.
bool ReadBackMatches(const ProfileEntry& entry, bool isDefault,
                     const ProfilePartsSink::Part parts[7], std::uint32_t rights, bool shownDefault,
                     bool shownProtected);

}  // namespace norvane::profiles
