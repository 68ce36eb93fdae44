/*
 * Keeps the shared list of rule sets and fills each set's tables from its stored form. fromTable
 * and builtIn lead to fromSource, which digests the bytes, asks get for a set with that identity
 * and loads it if it is not loaded yet. load then chooses between the rules text parser and the
 * older binary table. Loading fills the character map, the pair table and the reverse table, and
 * since reverse entries name pairs by index, finishPairs must renumber them whenever it sorts.
 * Every set obtained from these functions carries one use that the holder gives back with release.
 */
#include "Engine/storage/shared/TermRules.h"

#include "Engine/storage/shared/BuiltInRuleSets.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/RulesText.h"

#include <openssl/evp.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace norvane {

namespace {

// One slot for each primary byte below 0x80; codes with a secondary byte make the table grow.
constexpr size_t kInlineReverseEntries = 128;
constexpr size_t kOlderTableCharacters = 256;   // words 1 to 255
constexpr size_t kOlderTableReverseWord = 256;  // words 257 to 383: primaries 1 to 127
// Tells two direct forms apart: 0xC041 gives the plain code 0x4100, 0xC141 the sequence 05 41.
constexpr uint16_t kOlderSplitBit = 0x0100;
constexpr uint16_t kOlderListBase = 0x8000;
constexpr uint16_t kOlderDirectBase = 0xC000;
// The lowest list entry, 0x8000 or 32768, gives offset 768, the first byte after the 384 words.
constexpr size_t kOlderListOffsetBias = 32000;

// The process-wide list of rule sets, newest first.
TermRules* gRuleSets = nullptr;

bool isRulesText(const uint8_t* bytes, size_t length) {
  return length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF;
}

bool isZeroIdentity(const uint8_t* identity) {
  return std::all_of(identity, identity + kRulesIdentitySize, [](uint8_t b) { return b == 0; });
}

uint16_t littleEndian16(const uint8_t* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

}  // namespace

void RulesDigest(uint8_t out[kRulesIdentitySize], const uint8_t* bytes, size_t length,
                 const char16_t* codePageTable) {
  std::memset(out, 0, kRulesIdentitySize);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return;
  bool ok = EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
            (length == 0 || EVP_DigestUpdate(context, bytes, length) == 1);
  // The same table bytes mean other characters under another code page, so the page is part of the
  // identity. A rules text names its characters itself and needs none.
  if (ok && codePageTable != nullptr && !isRulesText(bytes, length)) {
    uint8_t table[512];
    for (size_t i = 0; i < 256; ++i) {
      // Written byte by byte, low byte first, so the digest does not depend on the machine's byte
      // order.
      table[2 * i] = uint8_t(codePageTable[i] & 0xFF);
      table[2 * i + 1] = uint8_t(codePageTable[i] >> 8);
    }
    ok = EVP_DigestUpdate(context, table, sizeof table) == 1;
  }
  unsigned int digestLength = 0;
  uint8_t digest[EVP_MAX_MD_SIZE];
  if (ok && EVP_DigestFinal_ex(context, digest, &digestLength) == 1 &&
      digestLength == kRulesIdentitySize) {
    std::memcpy(out, digest, kRulesIdentitySize);
  }
  // On failure the identity stays all zero, which never matches a set.
  EVP_MD_CTX_free(context);
}

TermRules::TermRules() : reverse_(kInlineReverseEntries, 0) {}

TermRules::~TermRules() = default;

TermRules* TermRules::get(const uint8_t* identity) {
  if (identity != nullptr && !isZeroIdentity(identity)) {
    for (TermRules* rules = gRuleSets; rules != nullptr; rules = rules->next_) {
      if (std::memcmp(rules->identity_, identity, kRulesIdentitySize) == 0) {
        // Only a set that is found is counted here; a new one starts with uses_ at 1.
        ++rules->uses_;
        return rules;
      }
    }
  }
  TermRules* rules = new (std::nothrow) TermRules();
  if (rules == nullptr) return nullptr;
  // Without an identity the field stays zero, and since zero identities skip the search above,
  // such a set is not shared through get.
  if (identity != nullptr) std::memcpy(rules->identity_, identity, kRulesIdentitySize);
  rules->next_ = gRuleSets;
  gRuleSets = rules;
  return rules;
}

TermRules* TermRules::fromSource(const uint8_t* bytes, size_t length,
                                 const char16_t* codePageTable) {
  uint8_t identity[kRulesIdentitySize];
  RulesDigest(identity, bytes, length, codePageTable);
  TermRules* rules = get(identity);
  if (rules == nullptr) return nullptr;
  // A set found in the list is normally loaded already, so the bytes are read only for the first
  // holder.
  if (!rules->loaded() && !rules->loadSource(bytes, length, codePageTable)) {
    // Gives back the use that get has just counted, which frees a set nobody else holds.
    rules->release();
    return nullptr;
  }
  return rules;
}

TermRules* TermRules::fromTable(const uint8_t* bytes, size_t length) {
  return fromSource(bytes, length, BuiltInCodePageTable(kCodePageKindAnsi));
}

TermRules* TermRules::builtIn(int number) {
  // Replaced before both lookups, so the rules and the code page come from the same set.
  if (number < 0 || number >= kBuiltInRuleSetCount) number = 3;
  size_t length = 0;
  const uint8_t* bytes = BuiltInRulesBytes(number, &length);
  return fromSource(bytes, length, BuiltInCodePageTable(number));
}

int TermRules::release() {
  const int left = --uses_;
  if (left > 0) return left;
  // Walking the links rather than the sets lets the head of the list be removed like any other
  // entry.
  for (TermRules** link = &gRuleSets; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  delete this;
  return 0;
}

int TermRules::load(const uint8_t* bytes, size_t length, const char16_t* codePageTable) {
  // Set before reading, so a set counts as loaded even when reading fails; callers must go by the
  // result.
  loaded_ = true;
  if (bytes == nullptr) return 0;
  if (isRulesText(bytes, length)) {
    const std::u32string points = decodeUtf8(bytes + 2, length - 2);
    std::u16string text;
    text.reserve(points.size());
    for (char32_t c : points) {
      // The parser takes UTF-16, so characters above U+FFFF become surrogate pairs: U+10400 gives
      // D801 DC00.
      if (c >= 0x10000) {
        text.push_back(U16_LEAD(c));
        text.push_back(U16_TRAIL(c));
      } else {
        text.push_back(char16_t(c));
      }
    }
    int line = 0;
    const char16_t* word = nullptr;
    // The parser reports success as 0, which is turned into 1 here; the line and word of an error
    // are not passed on.
    return ParseRulesText(this, text.data(), text.size(), &line, &word) == 0 ? 1 : 0;
  }
  if (codePageTable == nullptr) codePageTable = BuiltInCodePageTable(kCodePageKindAnsi);
  return readOlderTable(bytes, length, codePageTable);
}

bool TermRules::loadSource(const uint8_t* bytes, size_t length, const char16_t* codePageTable) {
  // The copy is kept before the table is read; the reader then refuses a
  // table that is too short.
  if (bytes != nullptr && !isRulesText(bytes, length) && length >= kOlderTableMinimum) {
    keptTable_.assign(bytes, bytes + length);
  }
  return load(bytes, length, codePageTable) == 1;
}

std::u32string TermRules::decodeUtf8(const uint8_t* bytes, size_t length) {
  std::u32string points;
  points.reserve(length);
  // ICU's macro works with 32-bit signed indexes, so longer input is cut at INT32_MAX.
  const int32_t count = int32_t(std::min<size_t>(length, INT32_MAX));
  for (int32_t i = 0; i < count;) {
    UChar32 c;
    U8_NEXT(bytes, i, count, c);
    if (c >= 0) points.push_back(char32_t(c));  // ill-formed sequences are dropped
  }
  return points;
}

// Word 0 holds flags, words 1 to 255 the entry of each code page byte, and words 257 to 383 the
// reverse entries. The length test covers all of these; lists that lie after them are checked as
// they are read.
int TermRules::readOlderTable(const uint8_t* bytes, size_t length, const char16_t* table) {
  if (length < kOlderTableMinimum) return 0;
  const uint16_t flagWord = littleEndian16(bytes);
  // The stored bits differ from those in flags_: stored 0x4 becomes kRulesCheckWholeTerm, which is
  // 0x2.
  flags_ = ((flagWord & 0x1) ? kRulesNoNumbers : 0) | ((flagWord & 0x4) ? kRulesCheckWholeTerm : 0);
  for (size_t b = 1; b < kOlderTableCharacters; ++b) {
    const uint16_t entry = littleEndian16(bytes + 2 * b);
    const char16_t c = table[b];
    if (entry == 0) {
      setMapCode(c, kCodeDelimiter);
    } else if (entry <= 0xFF) {
      // The entry is a bare primary, moved to the high byte: 0x41 becomes 0x4100.
      setMapCode(c, uint16_t(entry << 8));
    } else if (entry >= kOlderDirectBase) {
      if (entry & kOlderSplitBit) {
        const uint8_t split[2] = {kKeySplitMark, uint8_t(entry & 0xFF)};
        setMapCode(c, internSequence(split, 2));
      } else {
        setMapCode(c, uint16_t((entry & 0xFF) << 8));
      }
    } else if (entry >= kOlderListBase) {
      // Byte pairs {partner, primary}; {0, primary} ends the list.
      for (size_t at = size_t(entry) - kOlderListOffsetBias; at + 1 < length; at += 2) {
        const uint8_t partner = bytes[at];
        const uint16_t code = uint16_t(bytes[at + 1] << 8);
        if (partner == 0) {
          // The last item gives the character's own code when no partner follows; a zero primary
          // leaves its map entry untouched.
          if (code != 0) setMapCode(c, code);
          break;
        }
        // The partner is a code page byte and goes through the same table as the character itself.
        pairs_.push_back({c, table[partner], code});
        pairsSorted_ = false;
      }
    } else {
      // The low byte comes first: 0x4241 expands to 41 42. The second byte is below 0x80 here, so
      // internSequence pools it instead of taking it for a secondary.
      const uint8_t expansion[2] = {uint8_t(entry & 0xFF), uint8_t(entry >> 8)};
      setMapCode(c, internSequence(expansion, 2));
    }
  }
  // Must come before the reverse words are read: findPair can then use binary search, and the
  // indexes stored below are final.
  finishPairs();
  for (size_t primary = 1; primary < 128; ++primary) {
    const uint16_t entry = littleEndian16(bytes + 2 * (kOlderTableReverseWord + primary));
    const char32_t first = table[entry & 0xFF];
    uint32_t value = first;
    // The high byte names a second character. If that pair is not in the table, the entry falls
    // back to the first character alone.
    if ((entry >> 8) != 0) {
      const size_t index = findPair(first, table[entry >> 8]);
      if (index < pairs_.size()) value = uint32_t(index) | kReversePairBit;
    }
    reverse_[primary] = value;
  }
  return 1;
}

// Writes the key bytes of a code: 0x4100 gives 41, and 0x4185 gives 41 85. A result of 0 may mean
// a deleted character, a delimiter or too little room.
size_t TermRules::expandCode(uint16_t code, uint8_t* buffer, size_t limit) {
  if (code == kCodeDeleted) return 0;
  if (code == kCodeDelimiter) {
    // Marks the delimiter so that interning nothing gives a delimiter again.
    if (limit > 0) buffer[0] = 0x80;
    return 0;
  }
  if (isPooled(code)) return copyPooledBytes(code, buffer, limit);
  const uint8_t secondary = uint8_t(code & 0xFF);
  const size_t count = secondary != 0 ? 2 : 1;
  // Writes nothing rather than a primary without its secondary.
  if (count > limit) return 0;
  buffer[0] = uint8_t(code >> 8);
  if (secondary != 0) buffer[1] = secondary;
  return count;
}

// The reverse of expandCode. bytes[0] is read even when count is 0, so the caller must have set
// it: non-zero means a delimiter, zero a deleted character.
uint16_t TermRules::internSequence(const uint8_t* bytes, size_t count) {
  if (count == 0) return bytes[0] != 0 ? kCodeDelimiter : kCodeDeleted;
  if (count == 1) return uint16_t(bytes[0] << 8);
  // A second byte from 0x80 up is a secondary and fits into the code itself; other sequences go to
  // the pool.
  if (count == 2 && bytes[1] >= 0x80) return uint16_t((bytes[0] << 8) | bytes[1]);
  return poolSequence(bytes, count);
}

size_t TermRules::findPair(char32_t first, char32_t second) const {
  const auto less = [](const TermPair& a, const TermPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  };
  const TermPair wanted{first, second, 0};
  // While pairs are being added the table is unsorted and searched from the start; binary search
  // would miss entries then.
  if (pairsSorted_) {
    const auto at = std::lower_bound(pairs_.begin(), pairs_.end(), wanted, less);
    if (at != pairs_.end() && at->first == first && at->second == second) {
      return size_t(at - pairs_.begin());
    }
    return pairs_.size();
  }
  for (size_t i = 0; i < pairs_.size(); ++i) {
    if (pairs_[i].first == first && pairs_[i].second == second) return i;
  }
  return pairs_.size();
}

uint16_t TermRules::pairCode(char32_t first, char32_t second) const {
  const size_t index = findPair(first, second);
  return index < pairs_.size() ? pairs_[index].code : kCodeUnknown;
}

uint16_t TermRules::definedCode(char32_t first, char32_t second) const {
  // A character above U+FFFF does not fit the map and is kept as a pair whose second is 0.
  if (second == 0 && first < 0x10000) return mapCode(first);
  return pairCode(first, second);
}

int TermRules::giveCode(char32_t first, char32_t second, uint16_t code) {
  uint32_t entry = first;
  if (second == 0 && first < 0x10000) {
    // A second definition is refused before anything changes, so the first code stands.
    if (mapCode(first) != kCodeUnknown) return kRulesErrorTwice;
    setMapCode(first, code);
  } else {
    if (findPair(first, second) < pairs_.size()) return kRulesErrorTwice;
    pairs_.push_back({first, second, code});
    pairsSorted_ = false;
    // This index holds only until the table is sorted; finishPairs then rewrites it.
    entry = uint32_t(pairs_.size() - 1) | kReversePairBit;
  }
  // Keys never hold pooled codes as such: their bytes stand in the key.
  if (code & 0x8000) return 0;
  // A primary alone is filed under its byte, 0x4100 under 0x41, and a code with a secondary under
  // its full value.
  const size_t index = (code & 0xFF) != 0 ? code : size_t(code >> 8);
  // Indexes below 16 belong to deleted characters and marks such as the wildcards and the hyphen,
  // which have no character to read back.
  if (index >= 16) recordReverse(index, entry);
  return 0;
}

void TermRules::recordReverse(size_t index, uint32_t entry) {
  if (index >= reverse_.size()) reverse_.resize(index + 1, 0);
  // The first character recorded for a code is the one it reads back as; later ones are ignored.
  if (reverse_[index] == 0) reverse_[index] = entry;
}

void TermRules::finishPairs() {
  // Sorts positions instead of the pairs, so that each pair's old index can be matched with its
  // new one.
  std::vector<size_t> order(pairs_.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    const TermPair& x = pairs_[a];
    const TermPair& y = pairs_[b];
    return x.first != y.first ? x.first < y.first : x.second < y.second;
  });
  std::vector<TermPair> sorted(pairs_.size());
  std::vector<uint32_t> newIndex(pairs_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    sorted[i] = pairs_[order[i]];
    // If (c,h) was added first and (a,e) second, order is {1, 0}: old index 0 becomes 1, and the
    // reverse entry 0x80000000 becomes 0x80000001.
    newIndex[order[i]] = uint32_t(i);
  }
  pairs_.swap(sorted);
  pairsSorted_ = true;
  for (uint32_t& entry : reverse_) {
    if ((entry & kReversePairBit) == 0) continue;
    const size_t old = entry & ~kReversePairBit;
    // An index outside the table is cleared to 0, which means no entry.
    entry = old < newIndex.size() ? (newIndex[old] | kReversePairBit) : 0;
  }
}

}  // namespace norvane
