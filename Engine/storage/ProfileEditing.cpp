/*
 * Counts, finds, numbers and writes the user profiles kept as sections of a NamedItemStore, and
 * turns their rights lists into entries and bytes. One walk over the section names that begin with
 * "%Profile" serves both the count and the search by name. Nothing is cached here, so results
 * follow what the store holds at the time of the call. To write a list, FieldRightsEntries or
 * FormatListEntry shapes the entries first, and WriteProfileList then spreads them over numbered
 * keys.
 */
#include "Engine/storage/ProfileEditing.h"

#include <cstdlib>
#include <cstring>

#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane {
namespace {

constexpr uint32_t kCountFromHeaderAbove = 4;
constexpr size_t kListTextLimit = 254;
// DbNextSectionName's buffer of the profile walk: names are cut to 19.
constexpr size_t kSectionNameBuffer = 20;

bool StartsWithProfilePrefix(const std::string& name) {
  const size_t n = sizeof kProfileSectionPrefix - 1;
  return name.size() >= n &&
         CompareCaseless(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(n),
                         reinterpret_cast<const uint8_t*>(kProfileSectionPrefix),
                         static_cast<uint32_t>(n)) == 0;
}

bool SameCaseless(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareCaseless(reinterpret_cast<const uint8_t*>(a.data()),
                                                 static_cast<uint32_t>(a.size()),
                                                 reinterpret_cast<const uint8_t*>(b.data()),
                                                 static_cast<uint32_t>(b.size())) == 0;
}

// The decimal number at the start of a value as strtol reads it; fallback
// when the value is absent or empty.
long ReadNumber(NamedItemStore& items, const char* section, const char* key, long fallback) {
  std::string value;
  if (items.readNamedItem(section, key, &value) != kStatusOk || value.empty()) return fallback;
  return std::strtol(value.c_str(), nullptr, 10);
}

// Walks by name, starting at the bare prefix and asking for the name after the last one visited.
// The first name without the prefix ends the walk.
template <typename Fn>
void ForEachProfileSectionName(NamedItemStore& items, Fn visit) {
  std::string name = kProfileSectionPrefix;
  std::string next;
  while (items.nextSectionName(name, &next) == kStatusOk) {
    if (next.size() >= kSectionNameBuffer) next.resize(kSectionNameBuffer - 1);
    // After a name was cut to 19 bytes the store may answer the same long name again; the equality
    // test then ends the walk instead of looping. "%Profile32766" has 13 bytes and is not cut.
    if (!StartsWithProfilePrefix(next) || next == name) return;
    if (!visit(next)) return;
    name = next;
  }
}

}  // namespace

uint32_t CountProfiles(NamedItemStore& items) {
  const long stored = ReadNumber(items, kProfileHeaderSection, "NItems", 0);
  // Zero, negative and, where long has 64 bits, overlarge counts fall through to the walk.
  if (stored > static_cast<long>(kCountFromHeaderAbove) && stored <= 0x7FFFFFFF)
    return static_cast<uint32_t>(stored);
  uint32_t count = 0;
  ForEachProfileSectionName(items, [&](const std::string&) {
    ++count;
    return true;
  });
  return count;
}

Status SetProfileCount(NamedItemStore& items, uint32_t n) {
  return items.writeNamedItem(kProfileHeaderSection, "NItems", std::to_string(n));
}

Status AdjustProfileCount(NamedItemStore& items, int32_t delta) {
  // The base is what CountProfiles answers, so with 4 or less stored it is the number of sections
  // present now. The sum is taken in 64 bits so that it can go below 0 before it is clamped.
  const int64_t n = int64_t{CountProfiles(items)} + delta;
  return SetProfileCount(items, n < 0 ? 0 : static_cast<uint32_t>(n));
}

void ForEachProfile(NamedItemStore& items,
                    const std::function<bool(int32_t number, const std::string& section)>& visit) {
  const size_t prefix = sizeof kProfileSectionPrefix - 1;
  ForEachProfileSectionName(items, [&](const std::string& section) {
    return visit(static_cast<int32_t>(std::strtol(section.c_str() + prefix, nullptr, 10)), section);
  });
}

std::string ProfileName(NamedItemStore& items, int32_t profile) {
  std::string name;
  if (items.readNamedItem(ProfileSection(profile), "Name", &name) != kStatusOk) return {};
  if (name.size() > kProfileValueBytes) name.resize(kProfileValueBytes);
  return name;
}

// Stops at the first match in the store's order. The stored name is cut to 255 bytes before the
// comparison, so a longer argument matches nothing.
int32_t FindProfileByName(NamedItemStore& items, const std::string& name) {
  int32_t found = kNoProfileFound;
  ForEachProfile(items, [&](int32_t number, const std::string& section) {
    std::string stored;
    if (items.readNamedItem(section, "Name", &stored) != kStatusOk) return true;
    if (stored.size() > kProfileValueBytes) stored.resize(kProfileValueBytes);
    if (!SameCaseless(stored, name)) return true;
    found = number;
    return false;
  });
  return found;
}

// Nothing reserves the number: it stays free until a "Name" is stored for it.
int32_t TakeNewProfileNumber(NamedItemStore& items) {
  const long start = ReadNumber(items, kProfileHeaderSection, "NextProfile", 0);
  const auto firstFree = [&](long from) -> int32_t {
    for (long n = from < 0 ? 0 : from; n <= kHighestProfileNumber; ++n) {
      if (ProfileName(items, static_cast<int32_t>(n)).empty()) return static_cast<int32_t>(n);
    }
    return -1;
  };
  int32_t number = firstFree(start);
  // A start of 32767 skips the first search entirely; this second pass also finds free numbers
  // below the start.
  if (number < 0) number = firstFree(0);
  if (number < 0) return -1;
  // Where the next search starts: a hint, a number not kept is found free again.
  (void)items.writeNamedItem(kProfileHeaderSection, "NextProfile", std::to_string(number + 1));
  return number;
}

// An entry's own length is not checked: one too long to share a text is written whole, so callers
// must keep entries below 255 bytes, where readers cut.
Status WriteProfileList(NamedItemStore& items, const std::string& section, const char* key,
                        const std::vector<std::string>& entries) {
  int index = 0;
  std::string text;
  // Every entry is written even after a failure; the first failure is told.
  Status failed = kStatusOk;
  const auto put = [&] {
    // The index moves on even when the write fails, so later texts keep their places.
    const Status written = items.writeNamedItem(section, key + std::to_string(index++), text);
    if (failed == kStatusOk) failed = written;
  };
  for (const std::string& entry : entries) {
    // The 3 leaves more room than the comma needs: a text of 248 bytes still takes an entry of 3
    // (248 + 3 + 3 = 254) and becomes 252 bytes long.
    if (!text.empty() && entry.size() + text.size() + 3 > kListTextLimit) {
      put();
      text.clear();
    }
    if (!text.empty()) text.push_back(',');
    text += entry;
  }
  // Readers stop at the first empty value, so the closing empty text hides whatever a longer list
  // left under higher keys. With no entries, the put below already writes that empty text under
  // key 0.
  const bool lastHadEntries = !text.empty();
  put();
  if (lastHadEntries) {
    text.clear();
    put();
  }
  return failed;
}

std::vector<std::string> FieldRightsEntries(const uint8_t* rights, size_t count) {
  std::vector<std::string> out;
  for (size_t field = 0; field < count; ++field) {
    if (rights[field] >= 1 && rights[field] <= 3) {
      out.push_back(static_cast<char>('0' + rights[field]) + std::to_string(field));
    }
  }
  return out;
}

std::string FormatListEntry(char code, const std::string& name) {
  if (static_cast<unsigned char>(code) < 10) code = static_cast<char>(code + '0');
  if (code == '0' || code == ',') return {};
  std::string entry(1, code);
  for (const char c : name) entry.push_back(c == ',' ? '\x01' : c);
  return entry;
}

std::vector<uint8_t> ProfileFormatListBytes(NamedItemStore& items, const std::string& section,
                                            bool isProfileZero) {
  std::vector<uint8_t> out;
  std::string value;
  for (int i = 0;
       !isProfileZero &&
       items.readNamedItem(section, "ListOfFormats" + std::to_string(i), &value) == kStatusOk &&
       !value.empty();
       ++i) {
    if (value.size() > kProfileValueBytes - 1) value.resize(kProfileValueBytes - 1);
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      // Entries of code '0' are dropped, yet a value holding nothing else is not empty and so does
      // not end the list.
      if (end > start && value[start] != '0') {
        for (size_t p = start; p < end; ++p)
          out.push_back(value[p] == '\x01' ? ',' : static_cast<uint8_t>(value[p]));
        out.push_back(0);
      }
      start = end + 1;
    }
  }
  out.push_back(0);
  return out;
}

std::vector<uint8_t> ProfileFieldRightsBytes(NamedItemStore& items, const std::string& section,
                                             uint32_t count, bool isProfileZero) {
  std::vector<uint8_t> out(count);
  // An empty vector's data() may be null, which the memset in ReadProfileFieldRights must not get.
  if (count != 0) ReadProfileFieldRights(out.data(), count, items, section, isProfileZero);
  return out;
}

}  // namespace norvane
