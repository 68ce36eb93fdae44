/*
 * Answers questions about the terms of a word index: which fields have terms, whether a term
 * exists or is used elsewhere, and which term lies next to a given key. Term keys are a field
 * prefix followed by the term's bytes, so a field's terms lie together in the tree and a seek to
 * the prefix reaches the first of them. Each index query loads the index information before it
 * reads the root, then works with a cursor of its own. Neighbouring entries may belong to another
 * field, so the prefix is checked before a term is handed out, and terms are returned without it.
 * Two further functions use only the term rules, to turn a key into text and text into a key.
 */
#include "Engine/storage/WordIndexQueries.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/TermPostings.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {

// Call this after ensureInformation: the root is copied into the cursor here, so a root loaded
// later would not reach it. Each entry's data is the address of a record tree, hence the data
// length.
void PrepareTermCursor(WordIndexFile& file, IndexCursor& term) {
  term.keyLength_ = 0;
  term.dataLength_ = file.addressWidth();
  term.root_ = file.root->termRoot;
}

// The first entry at or after key; 14 when none follows.
Status FirstAtOrAfter(IndexCursor& term, const uint8_t* key, uint32_t keyLength,
                      const uint8_t** entry, uint32_t* entryLength, const uint8_t** data) {
  // An absent key leaves the cursor at its insertion point, from where one step forwards gives the
  // first greater entry.
  const Status st = term.seek(key, keyLength, CompareBytes, entry, entryLength, data, nullptr);
  if (st == kStatusOk) return kStatusOk;
  if (st != kStatusAbsent) return st;
  return term.step(entry, entryLength, data, nullptr, 1, nullptr);
}

bool StartsWith(const uint8_t* key, uint32_t keyLength, const uint8_t* prefix,
                uint32_t prefixLength) {
  // The length is tested first so that the comparison does not read past an entry shorter than the
  // prefix.
  return keyLength >= prefixLength && std::memcmp(key, prefix, prefixLength) == 0;
}

}  // namespace

// Looks at the field's lowest term only. Gives 1 or 0, and -1 when the field has no term or the
// index cannot be read.
int FieldHoldsNumbersOnly(WordIndexFile& file, uint16_t field) {
  if (file.ensureInformation() != kStatusOk) return -1;
  IndexCursor term(file.items, kCursorBorrowed);
  PrepareTermCursor(file, term);
  uint8_t prefix[2];
  const uint32_t prefixLength = PutFieldPrefix(prefix, field);
  const uint8_t* entry = nullptr;
  uint32_t entryLength = 0;
  if (FirstAtOrAfter(term, prefix, prefixLength, &entry, &entryLength, nullptr) != kStatusOk)
    return -1;
  if (entryLength <= prefixLength || !StartsWith(entry, entryLength, prefix, prefixLength))
    return -1;
  // Terms sort by their bytes, so if the lowest one starts at 0x80 or above, the field's other
  // terms do too. A first byte of 0x41 gives 0, one of 0x80 gives 1.
  return entry[prefixLength] < 0x80 ? 0 : 1;
}

// Needs one search per field found, not one per term, because each search starts at the next
// possible prefix value. With terms under values 1 and 5, it seeks 1 and finds 1, seeks 2 and
// finds 5, then seeks 6 and ends when no entry follows.
void ForEachIndexedField(WordIndexFile& file, IndexedFieldCallback callback, void* context) {
  if (file.ensureInformation() != kStatusOk) return;
  IndexCursor term(file.items, kCursorBorrowed);
  PrepareTermCursor(file, term);
  for (uint32_t value = 1; value <= kMaxFieldPrefixValue;) {
    uint8_t prefix[2];
    const uint32_t prefixLength = PutFieldPrefixValue(prefix, value);
    const uint8_t* entry = nullptr;
    uint32_t entryLength = 0;
    if (FirstAtOrAfter(term, prefix, prefixLength, &entry, &entryLength, nullptr) != kStatusOk)
      return;
    const uint32_t found = ReadFieldPrefixValue(&entry, &entryLength);
    // A value below the one sought would send the loop backwards; refusing it keeps value growing,
    // so the loop ends.
    if (found < value || found > kMaxFieldPrefixValue) return;
    callback(context, FieldOfPrefixValue(found));
    value = found + 1;
  }
}

Status TermUsedByOtherRecord(WordIndexFile& file, const uint8_t* key, uint32_t keyLength,
                             uint32_t record) {
  // For any record it is enough that the term is in the tree, so its record tree is not read.
  if (record == kAnyRecord) {
    Status st = file.ensureInformation();
    if (st != kStatusOk) return st;
    IndexCursor term(file.items, kCursorBorrowed);
    PrepareTermCursor(file, term);
    return term.seek(key, keyLength, CompareBytes, nullptr, nullptr, nullptr, nullptr);
  }
  struct Search {
    uint32_t record;
    bool other = false;
  } search{record};
  // One record can have several postings of the term, so the walk passes over its own and stops at
  // the first different number. For record 7, postings 7, 7, 9 give kStatusOk, and 7, 7 give
  // kStatusNoFurtherIndexEntry.
  const Status st = ForEachTermPosting(
      file, key, keyLength,
      [](void* context, uint32_t found, uint8_t) {
        auto* s = static_cast<Search*>(context);
        s->other = found != s->record;
        return !s->other;
      },
      &search);
  if (st != kStatusOk) return st;
  return search.other ? kStatusOk : kStatusNoFurtherIndexEntry;
}

// Converts the key to UTF-32, adds the field number in brackets if there is one, and goes through
// UTF-16 to the character set. The result is the number of bytes stored, without the closing zero.
size_t TermKeyToText(char* out, size_t size, uint16_t field, const uint8_t* key, int keyLength,
                     TermRules* rules, int charset) {
  if (out == nullptr || size == 0) return 0;
  // Set before the other checks, so that an early return still leaves an empty string.
  out[0] = '\0';
  if (rules == nullptr || key == nullptr) return 0;
  // A negative length means that the key ends at a zero byte.
  const size_t length = keyLength < 0 ? std::strlen(reinterpret_cast<const char*>(key))
                                      : static_cast<size_t>(keyLength);
  const char32_t* characters = nullptr;
  size_t ignored = 0;
  const size_t count = rules->keyToText(&characters, key, length, nullptr, &ignored);
  std::u32string text(characters != nullptr ? characters : U"", characters != nullptr ? count : 0);
  if (field != kNoField) {
    char number[16];
    std::snprintf(number, sizeof number, "[%u]", static_cast<unsigned>(field));
    for (const char* p = number; *p != '\0'; ++p) text.push_back(static_cast<char32_t>(*p));
  }
  const char16_t* units = nullptr;
  const size_t unitCount = Utf32ToUtf16(&units, text.data(), text.size());
  const uint8_t* bytes = nullptr;
  size_t byteCount =
      unitCount == 0 ? 0 : ConvertFromUtf16(&bytes, units, unitCount, charset, nullptr);
  if (bytes == nullptr) byteCount = 0;
  // One byte is kept for the closing zero: a buffer of 8 takes at most 7 bytes of text.
  if (byteCount > size - 1) byteCount = size - 1;
  if (byteCount != 0) std::memcpy(out, bytes, byteCount);
  out[byteCount] = '\0';
  return byteCount;
}

// Builds a full key as an exclusive upper bound and looks at the entry before it. The output
// length is zeroed first and out is written last, so a failure leaves length 0 and an untouched
// buffer.
Status GreatestTermBelow(WordIndexFile& file, uint16_t field, const uint8_t* limit,
                         uint32_t limitLength, uint8_t* out, uint32_t outSize,
                         uint32_t* outLength) {
  *outLength = 0;
  Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  uint8_t prefix[2];
  const uint32_t prefixLength = PutFieldPrefix(prefix, field);
  uint8_t bound[kMaxTermKeyLength + 2];
  uint32_t boundLength;
  if (limit == nullptr) {
    // The prefix of the next field value: every term of this field sorts
    // before it.
    boundLength = PutFieldPrefixValue(bound, FieldPrefixValue(field) + 1);
  } else {
    // Checked before the copy, as bound has a fixed size.
    if (limitLength > kMaxTermKeyBytes) return kStatusItemTooLong;
    std::memcpy(bound, prefix, prefixLength);
    std::memcpy(bound + prefixLength, limit, limitLength);
    boundLength = prefixLength + limitLength;
  }
  IndexCursor term(file.items, kCursorBorrowed);
  PrepareTermCursor(file, term);
  st = term.seek(bound, boundLength, CompareBytes, nullptr, nullptr, nullptr, nullptr);
  if (st != kStatusOk && st != kStatusAbsent) return st;
  const uint8_t* entry = nullptr;
  uint32_t entryLength = 0;
  // Found or not, the entry before the bound's place is the greatest below.
  st = term.step(&entry, &entryLength, nullptr, nullptr, st == kStatusOk ? -1 : 0, nullptr);
  if (st == kStatusNoFurtherIndexEntry) return kStatusAbsent;
  if (st != kStatusOk) return st;
  // The entry before the bound can belong to a lower field, which means that this field has
  // nothing below the limit. An entry that is no longer than the prefix is refused too, so a
  // returned term has at least one byte.
  if (entryLength <= prefixLength || !StartsWith(entry, entryLength, prefix, prefixLength)) {
    return kStatusAbsent;
  }
  const uint32_t termLength = entryLength - prefixLength;
  if (termLength > outSize) return kStatusItemTooLong;
  std::memcpy(out, entry + prefixLength, termLength);
  *outLength = termLength;
  return kStatusOk;
}

// Finds the neighbour of a key within one field; the key itself need not exist. With terms b and
// d, going forwards from b gives d, or b itself when inclusive; from c, forwards gives d and
// backwards gives b.
Status StepFieldTerm(WordIndexFile& file, uint16_t field, const uint8_t* key, uint32_t keyLength,
                     bool backwards, bool inclusive, uint8_t* out, uint32_t outSize,
                     uint32_t* outLength) {
  *outLength = 0;
  // Bounds the copy into sought below.
  if (keyLength > kMaxTermKeyBytes) return kStatusItemTooLong;
  Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  uint8_t prefix[2];
  const uint32_t prefixLength = PutFieldPrefix(prefix, field);
  uint8_t sought[kMaxTermKeyLength];
  std::memcpy(sought, prefix, prefixLength);
  // An empty key leaves the bare prefix, so going forwards from it gives the field's first term.
  // The test also avoids calling memcpy with a null key.
  if (keyLength > 0) std::memcpy(sought + prefixLength, key, keyLength);
  IndexCursor term(file.items, kCursorBorrowed);
  PrepareTermCursor(file, term);
  st =
      term.seek(sought, prefixLength + keyLength, CompareBytes, nullptr, nullptr, nullptr, nullptr);
  if (st != kStatusOk && st != kStatusAbsent) return st;
  // Found: the entry itself, or its neighbour. Absent: the cursor stands at
  // the insertion point, whose next entry is the first after the key and
  // whose current entry the last before it.
  int move = 0;
  // Inclusive matters only when the key was found, since an absent key has no entry of its own to
  // return.
  if (st == kStatusOk)
    move = inclusive ? 0 : (backwards ? -1 : 1);
  else
    move = backwards ? 0 : 1;
  const uint8_t* entry = nullptr;
  uint32_t entryLength = 0;
  // Kept because the step overwrites st, while the retry below still depends on how the seek
  // ended.
  const bool absent = st == kStatusAbsent;
  st = term.step(&entry, &entryLength, nullptr, nullptr, move, nullptr);
  if (st == kStatusNoFurtherIndexEntry && absent && backwards) {
    // An insertion point after the tree's last entry: that entry is the
    // last one before the key.
    term.level_ = -1;
    st = term.step(&entry, &entryLength, nullptr, nullptr, -1, nullptr);
  }
  if (st != kStatusOk) return st;
  // Reaching an entry of another field counts as the end of this one, with the same status as the
  // end of the tree.
  if (entry == nullptr || entryLength <= prefixLength ||
      !StartsWith(entry, entryLength, prefix, prefixLength)) {
    return kStatusNoFurtherIndexEntry;
  }
  const uint32_t termLength = entryLength - prefixLength;
  if (termLength > outSize) return kStatusItemTooLong;
  std::memcpy(out, entry + prefixLength, termLength);
  *outLength = termLength;
  return kStatusOk;
}

// Seeks the complete key, so the seek's status is the answer and no prefix check is needed. A term
// over the length limit is reported as absent, not as kStatusItemTooLong, before anything is
// copied into the fixed buffer.
Status FieldTermExists(WordIndexFile& file, uint16_t field, const uint8_t* termKey,
                       uint32_t termLength) {
  Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  if (termLength > kMaxTermKeyBytes) return kStatusAbsent;
  uint8_t key[kMaxTermKeyLength];
  const uint32_t prefixLength = PutFieldPrefix(key, field);
  std::memcpy(key + prefixLength, termKey, termLength);
  IndexCursor term(file.items, kCursorBorrowed);
  PrepareTermCursor(file, term);
  return term.seek(key, prefixLength + termLength, CompareBytes, nullptr, nullptr, nullptr,
                   nullptr);
}

// Gives an empty string when the text yields no key.
std::string FirstTermKey(TermRules* rules, const std::string& text, int charset) {
  std::string key;
  int termNumber = 0;
  rules->emitTermKeys(
      [](void* context, const uint8_t* k, size_t n, int, int, int) {
        // Copies by length, so zero bytes inside a key are kept.
        static_cast<std::string*>(context)->assign(reinterpret_cast<const char*>(k), n);
        return 1;  // the first key is enough
      },
      &key, reinterpret_cast<const uint8_t*>(text.data()), text.size(), charset, 0, &termNumber);
  return key;
}

}  // namespace norvane
