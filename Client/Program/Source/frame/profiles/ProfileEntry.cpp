/*
 * Holds the rules for user profiles: which access level a format or field gets, how profiles are
 * added, and how one is loaded, saved and checked. FillEntryFromParts turns stored parts into a
 * ProfileEntry, the setters change it and mark it modified, SaveDataOf lays it out for storing,
 * and ReadBackMatches compares what was stored with what was meant. The state bits tie these steps
 * together, above all those for the password, which decide whether a key is sent. Levels run from
 * 0 to 2, and a format's rights set the lowest level its list entry can give.
 */
#include "Client/Program/Source/frame/profiles/ProfileEntry.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane::profiles {
namespace {

constexpr std::uint32_t kLowThirtyBits = 0x3FFFFFFF;
constexpr int kLevelCount = 3;

bool SameNoCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A part that is one text and its zero byte, the zero being the part's
// last byte; nothing when it is not.
std::optional<std::string> TextPart(const ProfilePartsSink::Part& part) {
  // The length test must precede the look at the last byte. That byte being zero also keeps strlen
  // below inside the part.
  if (part.data == nullptr || part.length == 0 || part.data[part.length - 1] != 0) {
    return std::nullopt;
  }
  const auto* text = reinterpret_cast<const char*>(part.data);
  return std::string(text, std::strlen(text));
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Text of only spaces and tabs becomes empty, which AddNewProfile reports as a missing name.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The listed entries without the ones whose code means no entry.
std::vector<wire::FormatListEntry> Listed(const std::vector<wire::FormatListEntry>& entries) {
  std::vector<wire::FormatListEntry> listed;
  for (const wire::FormatListEntry& e : entries) {
    if (e.code != '0') listed.push_back(e);
  }
  return listed;
}

// Order and letter case do not matter, and an entry with code '0' equals no entry at all. The
// search runs only from left to right, so the size test is what catches an extra entry on the
// right.
bool SameFormatLists(const std::vector<wire::FormatListEntry>& a,
                     const std::vector<wire::FormatListEntry>& b) {
  const std::vector<wire::FormatListEntry> left = Listed(a);
  const std::vector<wire::FormatListEntry> right = Listed(b);
  if (left.size() != right.size()) return false;
  for (const wire::FormatListEntry& e : left) {
    const auto found = std::find_if(right.begin(), right.end(), [&](const auto& other) {
      return other.code == e.code && SameNoCase(other.name, e.name);
    });
    if (found == right.end()) return false;
  }
  return true;
}

// Levels past the end of the shorter list count as 0, so {1} and {1, 0, 0} are the same.
bool SameFieldLevels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t count = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t left = i < a.size() ? a[i] : 0;
    const std::uint8_t right = i < b.size() ? b[i] : 0;
    if (left != right) return false;
  }
  return true;
}

}  // namespace

// An entry starts with the default key, the same one SaveDataOf puts back when a password is
// removed.
ProfileEntry::ProfileEntry() { std::memcpy(key, DefaultPasswordKey(), sizeof key); }

ProfileEntry::~ProfileEntry() { WipeKeyBytes(key, sizeof key); }

void ProfileEntry::setRight(std::uint32_t bit, bool on) {
  const std::uint32_t changed = on ? rights | bit : rights & ~bit;
  // Setting a bit to the value it already has must not mark the entry modified.
  if (changed == rights) return;
  rights = changed;
  state |= kEntryModified;
}

bool IsNativeFormatName(const std::string& name) { return !name.empty() && name[0] == '('; }

// The first character of the name picks the rule: '(' for native formats, '!' for the second
// group, anything else, an empty name included, for the rest. The edit right alone gives full
// access to native formats, whereas '!' formats need both of their rights for it.
int DefaultFormatLevel(std::uint32_t rights, const std::string& name) {
  if (IsNativeFormatName(name)) {
    if ((rights & kRightEditNative) != 0) return kLevelViewAndEdit;
    return (rights & kRightViewNative) != 0 ? kLevelViewOnly : kLevelInvisible;
  }
  if (!name.empty() && name[0] == '!') {
    const std::uint32_t both = kRightEditBangFormats | kRightUseBangFormats;
    if ((rights & both) == both) return kLevelViewAndEdit;
    return (rights & kRightUseBangFormats) != 0 ? kLevelViewOnly : kLevelInvisible;
  }
  return (rights & kRightAlternativeFormats) != 0 ? kLevelViewAndEdit : kLevelViewOnly;
}

int EffectiveFormatLevel(const ProfileEntry& entry, const std::string& name) {
  const int level = DefaultFormatLevel(entry.rights, name);
  for (const wire::FormatListEntry& e : entry.formatLevels) {
    // The first entry with this name decides, and the larger number wins, so the list can raise
    // the level but not go below what the rights give. With a default of 1, code '2' gives 2 and
    // code '0' still gives 1.
    if (SameNoCase(e.name, name)) return std::max(level, e.code - '0');
  }
  return level;
}

void SetFormatLevel(ProfileEntry& entry, const std::string& name, int level) {
  // Native formats have no list entry of their own here: their level lives in two rights bits and
  // so applies to all of them at once. Any level other than the two tested clears both bits.
  if (IsNativeFormatName(name)) {
    std::uint32_t rights = entry.rights & ~(kRightEditNative | kRightViewNative);
    if (level == kLevelViewAndEdit) rights |= kRightEditNative | kRightViewNative;
    if (level == kLevelViewOnly) rights |= kRightViewNative;
    if (rights != entry.rights) entry.state |= kEntryModified;
    entry.rights = rights;
    return;
  }
  const char code = static_cast<char>('0' + level);
  for (wire::FormatListEntry& e : entry.formatLevels) {
    if (SameNoCase(e.name, name)) {
      // An entry set back to level 0 stays in the list with code '0', which Listed skips when
      // lists are compared.
      if (e.code != code) entry.state |= kEntryModified;
      e.code = code;
      return;
    }
  }
  entry.formatLevels.push_back({code, name});
  entry.state |= kEntryModified;
}

int FormatLevelForValue(const ProfileEntry& entry, const std::string& name, int value) {
  if (entry.isMaster()) return kLevelViewAndEdit;
  const int floor = DefaultFormatLevel(entry.rights, name);
  // The second modulo brings negative values into range: -1 becomes 2. The loop then steps up to
  // the floor, so value 3 with a floor of 1 wraps to 0 and ends at 1.
  int level = ((value % kLevelCount) + kLevelCount) % kLevelCount;
  while (level < floor) level = (level + 1) % kLevelCount;
  return level;
}

int FieldLevel(const ProfileEntry& entry, int field) {
  // A field outside the stored list has level 0, so the list may be shorter than the number of
  // fields.
  if (field < 0 || static_cast<std::size_t>(field) >= entry.fieldLevels.size()) return 0;
  return entry.fieldLevels[static_cast<std::size_t>(field)];
}

void SetFieldLevel(ProfileEntry& entry, int field, int value) {
  if (field < 0) return;
  const int level = entry.isMaster() ? 0 : ((value % kLevelCount) + kLevelCount) % kLevelCount;
  // Comparing through FieldLevel means that setting 0 beyond the end neither grows the list nor
  // marks the entry modified.
  if (level == FieldLevel(entry, field)) return;
  if (static_cast<std::size_t>(field) >= entry.fieldLevels.size()) {
    // Fields in the gap get level 0: with two stored levels, setting field 5 makes six, and fields
    // 2 to 4 read as before.
    entry.fieldLevels.resize(static_cast<std::size_t>(field) + 1, 0);
  }
  entry.fieldLevels[static_cast<std::size_t>(field)] = static_cast<std::uint8_t>(level);
  entry.state |= kEntryModified;
}

// Everything is checked before the entry is touched, so a damaged part leaves it as it was. The
// name in parts[0] is not read here; ReadBackMatches compares it. The entry's key is not changed
// either.
Status FillEntryFromParts(ProfileEntry& entry, const ProfilePartsSink::Part parts[7],
                          std::uint32_t rights, bool isProtected) {
  // Parts: name, field rights, format list, main format, short and long
  // name, limited-access text.
  const std::optional<std::string> texts[] = {TextPart(parts[3]), TextPart(parts[4]),
                                              TextPart(parts[5]), TextPart(parts[6])};
  for (const std::optional<std::string>& text : texts) {
    if (!text) return kStatusDamagedFormat;
  }
  if (parts[2].data == nullptr || parts[2].length == 0) return kStatusDamagedFormat;
  const std::optional<std::vector<wire::FormatListEntry>> formats = wire::ParseFormatList(
      std::vector<std::uint8_t>(parts[2].data, parts[2].data + parts[2].length));
  if (!formats) return kStatusDamagedFormat;
  std::vector<std::uint8_t> fields;
  // Missing field rights are not damage: the empty list reads as level 0 for every field.
  if (parts[1].data != nullptr) fields.assign(parts[1].data, parts[1].data + parts[1].length);
  for (std::uint8_t& level : fields) level = std::min<std::uint8_t>(level, kLevelInvisible);

  entry.fieldLevels = std::move(fields);
  entry.formatLevels = Listed(*formats);
  entry.rights = rights;
  entry.mainFormat = *texts[0];
  entry.shortName = *texts[1];
  entry.longName = *texts[2];
  entry.limitedAccess = *texts[3];
  // Both bits are set alike on loading. kEntryHadPassword then keeps the loaded state, so
  // SaveDataOf can tell when protection has since been taken off.
  entry.state &= ~(kEntryHadPassword | kEntryProtected);
  if (isProtected) entry.state |= kEntryHadPassword | kEntryProtected;
  entry.state |= kEntryLoaded;
  return kStatusOk;
}

ProfileEntry* ProfileRun::add(std::int32_t number, const std::string& name) {
  entries_.emplace_front();
  ProfileEntry& entry = entries_.front();
  entry.number = number;
  entry.name = name;
  return &entry;
}

ProfileEntry* ProfileRun::findByName(const std::string& name) {
  for (ProfileEntry& entry : entries_) {
    if (SameNoCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

// Gives the smallest free number: with 0, 1 and 3 in use it is 2. Entries marked deleted are still
// in the run and keep their numbers taken.
std::int32_t ProfileRun::unusedNumber() const {
  for (std::int32_t number = 0;; ++number) {
    const bool used = std::any_of(entries_.begin(), entries_.end(),
                                  [number](const ProfileEntry& e) { return e.number == number; });
    if (!used) return number;
  }
}

bool NewProfileAcceptable(std::size_t nameLength, std::size_t passwordLength, bool firstProfile) {
  if (nameLength == 0) return false;
  // An empty password is accepted for any profile but the first; one that is not empty must reach
  // the minimum length.
  return passwordLength >= kMinimumPasswordLength || (passwordLength == 0 && !firstProfile);
}

NewProfileOutcome AddNewProfile(ProfileRun& run, const std::string& name,
                                const std::string& password, const ProfileEntry* copyFrom,
                                ProfileEntry** out) {
  *out = nullptr;
  const std::string trimmed = Trimmed(name);
  if (trimmed.empty()) return NewProfileOutcome::kNameMissing;
  ProfileEntry* entry = run.findByName(trimmed);
  NewProfileOutcome outcome = NewProfileOutcome::kRevived;
  if (entry != nullptr && !entry->has(kEntryDeleted)) return NewProfileOutcome::kNameTaken;
  // A deleted profile of the same name is revived with its number and its old spelling of the
  // name. Without copyFrom it also keeps its former rights and levels.
  if (entry != nullptr) {
    entry->state &= ~kEntryDeleted;
  } else {
    entry = run.add(run.unusedNumber(), trimmed);
    entry->state |= kEntryNew;
    outcome = NewProfileOutcome::kMade;
  }
  // Only rights and levels are copied; main format, names, limited-access text and password are
  // not.
  if (copyFrom != nullptr && copyFrom != entry) {
    entry->rights = copyFrom->rights;
    entry->fieldLevels = copyFrom->fieldLevels;
    entry->formatLevels = copyFrom->formatLevels;
  }
  entry->state |= kEntryLoaded | kEntrySendKey | kEntryModified;
  // A revived entry may still carry these bits from before, so they are cleared and set again from
  // the new password alone.
  entry->state &= ~(kEntryProtected | kEntryPasswordTyped);
  if (!password.empty()) entry->state |= kEntryProtected | kEntryPasswordTyped;
  PasswordKeyFromText(entry->key, password.c_str());
  *out = entry;
  return outcome;
}

// The result points into the entry and the two vectors, so all three must outlive it and stay
// unchanged while it is used. A master entry is saved with an empty format list whatever its
// formatLevels hold.
ProfileSaveData SaveDataOf(ProfileEntry& entry, std::vector<std::uint8_t>* formats,
                           std::vector<std::uint8_t>* fields) {
  // A password was there on loading and is gone now. The default key has to be sent to replace it,
  // since without kEntrySendKey the save would carry a null key.
  if (entry.has(kEntryHadPassword) && !entry.has(kEntryProtected)) {
    std::memcpy(entry.key, DefaultPasswordKey(), sizeof entry.key);
    entry.state |= kEntrySendKey;
  }
  *formats = wire::BuildFormatList(entry.isMaster() ? std::vector<wire::FormatListEntry>{}
                                                    : entry.formatLevels);
  *fields = entry.fieldLevels;
  ProfileSaveData save;
  save.name = entry.name.c_str();
  save.data = fields->data();
  save.dataLength = fields->size();
  save.textList = formats->data();
  save.textListLength = formats->size();
  save.value = entry.rights;
  save.texts[0] = entry.mainFormat.c_str();
  save.texts[1] = entry.shortName.c_str();
  save.texts[2] = entry.longName.c_str();
  save.texts[3] = entry.limitedAccess.c_str();
  save.key = entry.has(kEntrySendKey) ? entry.key : nullptr;
  return save;
}

// The stored parts go through FillEntryFromParts into a scratch entry, so damaged parts count as a
// mismatch and levels are clamped as on any load.
bool ReadBackMatches(const ProfileEntry& entry, bool isDefault,
                     const ProfilePartsSink::Part parts[7], std::uint32_t rights, bool shownDefault,
                     bool shownProtected) {
  ProfileEntry shown;
  if (FillEntryFromParts(shown, parts, rights, shownProtected) != kStatusOk) return false;
  const std::optional<std::string> name = TextPart(parts[0]);
  // The name must match exactly here, letter case included, unlike in findByName.
  if (!name || *name != entry.name || shownDefault != isDefault) return false;
  // The top two bits are left out on both sides, so 0xC0000005 and 0x00000005 would compare equal.
  if ((NormaliseProfileRights(entry.rights) & kLowThirtyBits) != (rights & kLowThirtyBits)) {
    return false;
  }
  // Protection is compared only when a key was sent: the profile should show as protected exactly
  // when that key is not the default one.
  if (entry.has(kEntrySendKey) && shownProtected != !IsDefaultPasswordKey(entry.key)) {
    return false;
  }
  return SameFieldLevels(entry.fieldLevels, shown.fieldLevels) &&
         SameFormatLists(
             entry.isMaster() ? std::vector<wire::FormatListEntry>{} : entry.formatLevels,
             shown.formatLevels) &&
         entry.mainFormat == shown.mainFormat && entry.shortName == shown.shortName &&
         entry.longName == shown.longName && entry.limitedAccess == shown.limitedAccess;
}

}  // namespace norvane::profiles
