/*
 * Reads a profile's options, password and rights lists from the named items, and edits the format
 * lists when a format is removed or its rights are copied. List readers share one path:
 * ReadListValue fetches the numbered values until the list ends, SplitEntries finds the entries in
 * a value, and KindOf turns an entry's first character into kind bits. Edits change one value in
 * memory and write it back under the same key. Nothing is kept between calls.
 */
#include "Engine/storage/ProfileLists.h"

#include <cstring>
#include <functional>
#include <vector>

#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane {

namespace {

constexpr char kListOfFormats[] = "ListOfFormats";
constexpr char kListOfFields[] = "ListOfFields";

// "0" plus the kind bits, or the bits as a byte; an entry copied with both
// kinds ("3") counts as both.
uint32_t KindOf(char c) {
  if (c >= '0' && c <= '3') return static_cast<uint32_t>(c - '0');
  if (c == 1 || c == 2) return static_cast<uint32_t>(c);
  return 0;
}

// The value of list key index; false at the end of the list.
bool ReadListValue(NamedItemStore& items, const std::string& section, const char* list, int index,
                   std::string* value) {
  if (items.readNamedItem(section, list + std::to_string(index), value) != kStatusOk) return false;
  if (value->size() > kProfileValueBytes - 1) value->resize(kProfileValueBytes - 1);
  // An empty value ends the list just as an absent one does, so an edit must not empty a value
  // that has others after it.
  return !value->empty();
}

// Offsets into the value that was split; they go stale as soon as that string changes.
struct Entry {
  size_t start;  // the kind character
  size_t end;    // the "," after it, or the value's end
};

// Empty entries are skipped, so start is below end and the kind character can be read unchecked.
// "2a,,1c" gives {0, 2} and {4, 6}.
std::vector<Entry> SplitEntries(const std::string& value) {
  std::vector<Entry> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const size_t end = comma == std::string::npos ? value.size() : comma;
    if (end > start) out.push_back({start, end});
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Undoes the storage form before comparing: the kind character is left off and the byte 1 becomes
// "," again.
bool SameFormatName(const std::string& value, const Entry& e, const std::string& name) {
  std::string stored = value.substr(e.start + 1, e.end - e.start - 1);
  for (char& c : stored) {
    if (c == 1) c = ',';
  }
  return stored.size() == name.size() &&
         CompareCaseless(reinterpret_cast<const uint8_t*>(stored.data()),
                         static_cast<uint32_t>(stored.size()),
                         reinterpret_cast<const uint8_t*>(name.data()),
                         static_cast<uint32_t>(name.size())) == 0;
}

bool StartsWithCaseless(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n &&
         CompareCaseless(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(n),
                         reinterpret_cast<const uint8_t*>(prefix), static_cast<uint32_t>(n)) == 0;
}

// Visits the sections whose names begin with "%Profile", in the store's
// order.
void ForEachProfileSection(NamedItemStore& items,
                           const std::function<void(const std::string&)>& visit) {
  // The position is held as a name, not as a cursor, so visit may rewrite items of the section it
  // is given, as RemoveFormatFromProfiles and CopyFormatRights do.
  std::string name = kProfileSectionPrefix;
  std::string next;
  while (items.nextSectionName(name, &next) == kStatusOk &&
         StartsWithCaseless(next, kProfileSectionPrefix)) {
    visit(next);
    name = next;
  }
}

}  // namespace

std::string ProfileSection(int32_t profile) {
  return kProfileSectionPrefix + std::to_string(profile);
}

uint32_t ReadProfileOptions(NamedItemStore& items, const std::string& section) {
  std::string value;
  uint32_t options = 0;
  // The word is stored low byte first. A value shorter than 4 bytes counts as missing.
  if (items.readNamedItem(section, "Options", &value) == kStatusOk && value.size() >= 4) {
    const auto* b = reinterpret_cast<const uint8_t*>(value.data());
    options = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
  }
  // The added bits include kOptionComplete, so the result has it in either case; the stored item
  // is not changed. A stored 0x800 reads as 0x3E0800.
  if ((options & kOptionComplete) == 0) {
    options |= 0x60000;
    if ((options & kOptionChangeUnnamed) != 0) options |= 0x380000;
  }
  return options;
}

uint32_t ProfileFormatListKinds(NamedItemStore& items, const std::string& section,
                                bool isProfileZero) {
  uint32_t seen = 0;
  if (!isProfileZero) {
    std::string value;
    for (int i = 0; seen != 3 && ReadListValue(items, section, kListOfFormats, i, &value); ++i) {
      for (const Entry& e : SplitEntries(value)) {
        seen |= KindOf(value[e.start]);
        if (seen == 3) break;
      }
    }
  }
  // The bits report absence: a list with entries of kind 2 alone gives kOptionNoKindOneFormats.
  uint32_t bits = 0;
  if ((seen & kFormatKindRestricted) == 0) bits |= kOptionNoKindOneFormats;
  if ((seen & kFormatKindHidden) == 0) bits |= kOptionNoKindTwoFormats;
  return bits;
}

// The buffer must hold count bytes. When a field is listed twice the later entry wins: "150,250"
// leaves field 50 at 2.
void ReadProfileFieldRights(uint8_t* buffer, uint32_t count, NamedItemStore& items,
                            const std::string& section, bool isProfileZero) {
  std::memset(buffer, 0, count);
  if (isProfileZero) return;
  std::string value;
  for (int i = 0; ReadListValue(items, section, kListOfFields, i, &value); ++i) {
    for (const Entry& e : SplitEntries(value)) {
      const uint32_t kind = KindOf(value[e.start]);
      if (kind == 0) continue;
      // The number in 64 bits, so that a field above 255 names that field
      // and no other; an entry that is not a decimal number is ignored.
      int64_t field = 0;
      // A kind character with nothing after it names no field.
      bool digits = e.end > e.start + 1;
      for (size_t p = e.start + 1; p < e.end && digits; ++p) {
        const char c = value[p];
        digits = c >= '0' && c <= '9';
        // Growth stops once the number reaches 2^32, which is above any count, so a long run of
        // digits cannot overflow. The value a non-digit adds here is discarded, since digits is
        // then false.
        if (field < (int64_t{1} << 32)) field = field * 10 + (c - '0');
      }
      if (digits && field >= 0 && field < count) buffer[field] = static_cast<uint8_t>(kind);
    }
  }
}

// Kinds add up over all matching entries, so "1x" in one value and "2x" in another give 3. Reading
// stops early once both are found.
uint32_t ProfileFormatKind(NamedItemStore& items, const std::string& section,
                           const std::string& formatName) {
  uint32_t kinds = 0;
  std::string value;
  for (int i = 0; kinds != 3 && ReadListValue(items, section, kListOfFormats, i, &value); ++i) {
    for (const Entry& e : SplitEntries(value)) {
      if (SameFormatName(value, e, formatName)) kinds |= KindOf(value[e.start]);
      if (kinds == 3) break;
    }
  }
  return kinds;
}

uint32_t ProfileFormatKindOf(NamedItemStore& items, int32_t profile,
                             const std::string& formatName) {
  // The check belongs to this numbered form; ProfileFormatKind itself reads whatever section it is
  // given.
  if (profile == 0) return 0;
  return ProfileFormatKind(items, ProfileSection(profile), formatName);
}

bool ProfilePasswordMatches(NamedItemStore& items, int32_t profile, const uint8_t* answer,
                            uint32_t challenge) {
  std::string value;
  if (items.readNamedItem(ProfileSection(profile), "Password", &value) != kStatusOk) value.clear();
  // An absent item fails here too, so a profile counts as having no password just when
  // kNoPasswordDigest is stored.
  if (value.size() != 8 && value.size() != 16) return false;
  // A value of 8 bytes is checked against the start of the answer, one of 16 by its second half
  // against the answer's second half.
  const size_t offset = value.size() == 8 ? 0 : 8;
  uint8_t digest[kPasswordDigestBytes];
  std::memcpy(digest, value.data() + offset, kPasswordDigestBytes);
  if (answer == nullptr) return std::memcmp(digest, kNoPasswordDigest, kPasswordDigestBytes) == 0;
  return VerifyPasswordDigest(digest, answer + offset, challenge);
}

void RemoveFormatFromProfiles(NamedItemStore& items, const std::string& formatName) {
  ForEachProfileSection(items, [&](const std::string& section) {
    std::string value;
    for (int i = 0; ReadListValue(items, section, kListOfFormats, i, &value); ++i) {
      const std::vector<Entry> entries = SplitEntries(value);
      for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (!SameFormatName(value, e, formatName)) continue;
        if (entries.size() == 1) {
          // An empty value would end the list and hide the values after it, so "1x" becomes "0x".
          value[e.start] = '0';  // the value keeps one entry without effect
        } else if (k + 1 == entries.size()) {
          // Removing b from "1a,2b" erases from offset 2 and leaves "1a".
          value.erase(e.start - 1);  // with the "," before it
        } else {
          // Removing a from "1a,2b,1c" erases 3 bytes and leaves "2b,1c".
          value.erase(e.start, entries[k + 1].start - e.start);  // with the "," after it
        }
        // The format goes whatever its profiles keep: an entry left names
        // a format that no longer opens.
        (void)items.writeNamedItem(section, kListOfFormats + std::to_string(i), value);
        // Leaves this section after its first match; the walk goes on with the next one.
        return;
      }
    }
  });
}

Status AddFormatToProfile(NamedItemStore& items, const std::string& section,
                          const std::string& formatName, uint32_t kind) {
  std::string entry(1, static_cast<char>('0' + (kind & 3)));
  for (char c : formatName) entry.push_back(c == ',' ? '\x01' : c);
  for (int i = 0;; ++i) {
    const std::string key = kListOfFormats + std::to_string(i);
    std::string value;
    if (items.readNamedItem(section, key, &value) != kStatusOk) value.clear();
    const size_t grown = value.size() + (value.empty() ? 0 : 1) + entry.size();
    // The joined value must stay below 255 bytes: 249 with a comma and a 4-byte entry make 254 and
    // fit, while 250 make 255 and send the entry to the next key.
    if (!value.empty() && grown >= kProfileValueBytes) continue;
    // An entry too long for an empty value fits under no key, so the search ends here without
    // writing.
    if (value.empty() && entry.size() >= kProfileValueBytes) return kStatusItemTooLong;
    if (!value.empty()) value.push_back(',');
    value += entry;
    return items.writeNamedItem(section, key, value);
  }
}

void CopyFormatRights(NamedItemStore& items, const std::string& fromName,
                      const std::string& toName) {
  ForEachProfileSection(items, [&](const std::string& section) {
    const uint32_t kinds = ProfileFormatKind(items, section, fromName);
    // A right not copied leaves the new format closed to that profile.
    if (kinds != 0) (void)AddFormatToProfile(items, section, toName, kinds);
  });
}

}  // namespace norvane
