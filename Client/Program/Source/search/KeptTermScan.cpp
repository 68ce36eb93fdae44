/*
 * Walks the tree of kept terms with a cursor and yields, one call of next at a time, the terms a
 * search matches and the root of their records. create prepares a start key, the first call of
 * next seeks it, and later calls go on from where the cursor stands. judge rates a term and can
 * end the walk or send it back to the start key. With a term list the direction is reversed:
 * nextFromList steps through the list and looks its keys up in the tree. The text conversions at
 * the end share no state with the scan.
 */
#include "Client/Program/Source/search/KeptTermScan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane::selection {

namespace {

// Has two uses: the first byte of the two-byte form of header 0 in ReadKeyHeader, and a leading
// byte in startKey_ that seekTo drops before it searches.
constexpr uint8_t kHeaderPlaceholder = 0x80;
constexpr uint32_t kSkippedHeader = 27;
constexpr uint32_t kFirstStopCheckMs = 800;
constexpr uint32_t kStopCheckIntervalMs = 200;
// Must stay equal to kWindows1252Kind below, since both are passed as the kind to the same
// conversion functions.
constexpr int kCodePageKindWindows1252 = 3;

// Text that fills its whole field has no terminator, so the count is bounded; an upper text of
// 0xFF bytes throughout is such a case.
uint32_t KeyLength(const uint8_t* key) {
  return static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(key), kMaxTermKeyBytes));
}

// The fixed start of a condition: the lower text of a range, the skip
// count's characters of a fuzzy term, else the text up to its first
// wildcard byte.
uint32_t FixedStart(const SearchCondition& c) {
  const uint8_t* low = c.low();
  const uint32_t length = KeyLength(low);
  if ((c.flags & (kConditionRange | kConditionNumber)) != 0) return length;
  // A skip count beyond the end is cut to the text: MILLER with a skip of 2 gives 2, with a skip
  // of 9 it gives 6.
  if (c.fuzziness != 0) return std::min<uint32_t>(length, static_cast<uint32_t>(c.fuzzSkip));
  uint32_t n = 0;
  while (n < length && low[n] != kKeyAnyOne && low[n] != kKeyAnyRun) ++n;
  return n;
}

// create and judge both depend on this test. The start key, the jump and the early end suit a
// single condition, but would lose matches of the others if there were several.
bool SingleCondition(const SearchSpec* spec) {
  return spec->termList == nullptr && spec->conditionCount == 1;
}

}  // namespace

uint32_t PutKeyHeader(uint8_t out[2], uint32_t n) {
  // Shifting from 27 upwards keeps the mapping one to one: 26 stays 26, 27 becomes 28, and 127
  // becomes 128, which needs two bytes, 0x81 and 0x00. Two bytes carry 14 bits, so n must not
  // exceed 16382.
  const uint32_t stored = n >= kSkippedHeader ? n + 1 : n;
  if (stored < 0x80) {
    out[0] = static_cast<uint8_t>(stored);
    return 1;
  }
  out[0] = static_cast<uint8_t>(0x80 | (stored >> 7));
  out[1] = static_cast<uint8_t>(stored & 0x7F);
  return 2;
}

uint32_t ReadKeyHeader(const uint8_t* key, uint32_t length, uint32_t* header) {
  *header = 0;
  if (length == 0) return 0;
  if (key[0] < 0x80) {
    *header = key[0] > kSkippedHeader ? key[0] - 1u : key[0];
    return 1;
  }
  if (length < 2) return 0;
  // Tested before the general form, which would read this pair as the number 27.
  if (key[0] == kHeaderPlaceholder && key[1] == kSkippedHeader) return 2;  // stands for 0
  const uint32_t stored = (static_cast<uint32_t>(key[0] & 0x7F) << 7) | (key[1] & 0x7Fu);
  *header = stored > kSkippedHeader ? stored - 1 : stored;
  return 2;
}

int TermMatchesCondition(const uint8_t* term, const SearchSpec* spec, uint32_t header,
                         uint32_t termLength) {
  if (spec == nullptr) return 0;
  if (spec->termList != nullptr) {
    if (termLength > kMaxKeptScanTerm) return 0;
    uint8_t key[2 + kMaxKeptScanTerm];
    // List keys include the header, so it is put back in front of the term: header 0 and MILLER
    // give 0x00 and the six letters. The seek moves the list's own cursor, which nextFromList
    // steps, so this test must not be mixed into a running list scan.
    const uint32_t h = PutKeyHeader(key, header);
    std::memcpy(key + h, term, termLength);
    return IDESC::seek(spec->termList, key, h + termLength, CompareBytes, nullptr, nullptr, nullptr,
                       nullptr) == kStatusOk
               ? 1
               : 0;
  }
  for (int32_t i = 0; i < spec->conditionCount; ++i) {
    const SearchCondition& c = spec->conditions[i];
    // Comes before the other kinds because a gap can carry the range flag as well; a gap from 0 to
    // 9 would otherwise match 5.
    if ((c.flags & kConditionGap) != 0) continue;
    const uint8_t* low = c.low();
    const uint32_t lowLength = KeyLength(low);
    if ((c.flags & kConditionRange) != 0) {
      const uint8_t* high = c.high();
      if (CompareBytes(term, termLength, low, lowLength) >= 0 &&
          CompareBytes(term, termLength, high, KeyLength(high)) <= 0) {
        return 1;
      }
    } else if ((c.flags & kConditionNumber) != 0) {
      if (CompareBytes(term, termLength, low, lowLength) == 0) return 1;
    } else if (c.fuzziness != 0) {
      // The low 16 bits of fuzziness are the distance allowed: MILLAR is one change away from
      // MILLER and matches with 1, MOLLAR needs 2.
      const auto d = static_cast<uint32_t>(c.fuzziness & 0xFFFF);
      if (FuzzyDistance(term, termLength, low, lowLength, d + 1) <= d) return 1;
    } else if (WildcardCompare(term, termLength, low, lowLength) == 0) {
      return 1;
    }
  }
  return 0;
}

KeptTermScan::KeptTermScan(const SearchSpec* spec, StopCheck* check)
    : spec_(spec), stop_(check, kFirstStopCheckMs, kStopCheckIntervalMs) {}

KeptTermScan::~KeptTermScan() { IDESC::release(cursor_); }

KeptTermScan* KeptTermScan::create(LLFCB* file, const SearchSpec* spec, TreeAddress root,
                                   StopCheck* check) {
  if (file == nullptr || spec == nullptr) return nullptr;
  auto* scan = new (std::nothrow) KeptTermScan(spec, check);
  if (scan == nullptr) return nullptr;
  scan->cursor_ = IDESC::create(file);
  if (scan->cursor_ == nullptr) {
    delete scan;
    return nullptr;
  }
  BlockFileTreeItems items(*file);
  // The data of an entry is an address of this file's width. next unpacks it with the same width,
  // so this must be set before the first read.
  scan->cursor_->setWidths(0, items.addressWidth());
  scan->cursor_->setRoot(root);
  scan->startKey_[0] = kHeaderPlaceholder;
  scan->startKey_[1] = 0;  // the header of kept terms
  scan->startLength_ = 2;
  // A walk over several conditions starts at the first term: a start taken
  // from one condition would pass over the earlier matches of the others.
  if (SingleCondition(spec)) {
    const SearchCondition& c = spec->conditions[0];
    const uint32_t n = FixedStart(c);
    // The array has 65 bytes left after the header, which the fixed start must not exceed. MIL and
    // a run wildcard give 0x80, 0x00, M, I, L and a length of 5.
    std::memcpy(scan->startKey_ + 2, c.low(), n);
    scan->startLength_ += n;
  }
  return scan;
}

void KeptTermScan::destroy(KeptTermScan** scan) {
  if (scan == nullptr) return;
  delete *scan;
  *scan = nullptr;
}

Status KeptTermScan::seekTo(IDESC* cursor, const uint8_t* key, uint32_t length) {
  // Header 0 is stored as the single byte 0x00, so without the 0x80 the start key has the form of
  // the tree's keys.
  if (length > 0 && key[0] == kHeaderPlaceholder) {
    ++key;
    --length;
  }
  const Status st =
      IDESC::seek(cursor, key, length, CompareBytes, nullptr, nullptr, nullptr, nullptr);
  if (st != kStatusOk) return st;
  // On the first entry this loses the position, and the next step starts
  // from the first entry again.
  const Status back = IDESC::step(cursor, nullptr, nullptr, nullptr, nullptr, -1, nullptr);
  return back == kStatusNoFurtherIndexEntry ? kStatusOk : back;
}

KeptTermScan::Verdict KeptTermScan::judge(const uint8_t* term, uint32_t termLength) {
  // One term beyond a single condition says nothing about the others, so this path yields no End
  // and the walk runs through all kept terms.
  if (!SingleCondition(spec_)) {
    return TermMatchesCondition(term, spec_, 0, termLength) != 0 ? Verdict::Match : Verdict::Skip;
  }
  const SearchCondition& c = spec_->conditions[0];
  if ((c.flags & kConditionGap) != 0) return Verdict::End;
  const uint8_t* low = c.low();
  const uint32_t lowLength = KeyLength(low);
  int order = 0;
  if ((c.flags & kConditionRange) != 0) {
    // A term past the upper text ends the walk, as SMITH does for a range from AAA to N. A term
    // below the lower text becomes -1, which asks for the jump.
    if (CompareBytes(term, termLength, c.high(), KeyLength(c.high())) > 0) return Verdict::End;
    order = CompareBytes(term, termLength, low, lowLength) >= 0 ? 0 : -1;
  } else if ((c.flags & kConditionNumber) != 0) {
    order = CompareBytes(term, termLength, low, lowLength);
  } else if (c.fuzziness != 0) {
    const uint32_t n = FixedStart(c);
    // The skipped letters alone decide the order. For MILLER with a skip of 2, MOORE differs in MO
    // and ends the walk, while MILAN agrees in MI and has its distance measured. With no skipped
    // letters every term is measured and none ends the walk.
    if (n > 0) order = WildcardCompare(term, std::min(n, termLength), low, n);
    if (order == 0) {
      const auto d = static_cast<uint32_t>(c.fuzziness & 0xFFFF);
      return FuzzyDistance(term, termLength, low, lowLength, d + 1) <= d ? Verdict::Match
                                                                         : Verdict::Skip;
    }
  } else {
    order = WildcardCompare(term, termLength, low, lowLength);
  }
  switch (order) {
    case 0:
      return Verdict::Match;
    case -1:
      // The jump is allowed once in a scan: seeking the same key again could lead to the same term
      // and keep the loop in next going forever.
      return jumped_ ? Verdict::Skip : Verdict::Jump;
    case 1:
      return Verdict::End;
    default:
      // A result of 2 means no match here but perhaps later, so the walk goes on.
      return order > 0 && order != 2 ? Verdict::End : Verdict::Skip;
  }
}

Status KeptTermScan::nextFromList(uint32_t* header, const uint8_t** term, uint32_t* termLength,
                                  TreeAddress* records) {
  IDESC* list = spec_->termList;
  if (first_) {
    list->clearPosition();
    first_ = false;
  }
  for (;;) {
    const uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    Status st = IDESC::step(list, &key, &keyLength, nullptr, nullptr, 1, nullptr);
    if (st != kStatusOk) return st;
    // The length tests protect the read of the last byte and the copy below.
    if (keyLength == 0 || keyLength > kMaxKeptEntryKey || key[keyLength - 1] == kKeyAnyOne) {
      continue;
    }
    uint8_t sought[kMaxKeptEntryKey];
    // Copied because the key's bytes may not outlast the next item operation on the file, and the
    // seek is one.
    std::memcpy(sought, key, keyLength);
    const uint8_t* found = nullptr;
    uint32_t foundLength = 0;
    const uint8_t* data = nullptr;
    ++entriesRead_;
    st =
        IDESC::seek(cursor_, sought, keyLength, CompareBytes, &found, &foundLength, &data, nullptr);
    // A listed term that was not kept is no error; the next list key is tried, without asking the
    // stop check.
    if (st == kStatusAbsent || st == kStatusNoFurtherIndexEntry) continue;
    if (st != kStatusOk) return st;
    if (stop_.stopNow()) return kStatusCancelled;
    const uint32_t h = ReadKeyHeader(found, foundLength, header);
    *term = found + h;
    *termLength = foundLength - h;
    *records = UnpackTreeAddress(cursor_->dataWidth(), data);
    return kStatusOk;
  }
}

Status KeptTermScan::next(KeptTermScan* scan, uint32_t* header, const uint8_t** term,
                          uint32_t* termLength, TreeAddress* records) {
  if (scan == nullptr) return kStatusNoFurtherIndexEntry;
  if (scan->spec_->termList != nullptr) {
    return scan->nextFromList(header, term, termLength, records);
  }
  if (scan->first_) {
    scan->first_ = false;
    ++scan->entriesRead_;
    const Status st = seekTo(scan->cursor_, scan->startKey_, scan->startLength_);
    // An absent key is a normal start: the next step reads the first entry after it.
    if (st != kStatusOk && st != kStatusAbsent && st != kStatusNoFurtherIndexEntry) return st;
  }
  for (;;) {
    const int depth = scan->cursor_->level();
    const uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    const uint8_t* data = nullptr;
    const Status st = IDESC::step(scan->cursor_, &key, &keyLength, &data, nullptr, 1, nullptr);
    if (st != kStatusOk) return st;
    ++scan->entriesRead_;
    // The depth was noted before the step, so steps that stay on one level do not ask the check.
    if (scan->cursor_->level() != depth && scan->stop_.stopNow()) return kStatusCancelled;
    if (keyLength > kMaxKeptEntryKey) continue;
    uint32_t h = 0;
    const uint32_t headerBytes = ReadKeyHeader(key, keyLength, &h);
    // Keys sort by their header bytes first, with 0x00 in front, so no kept term follows an entry
    // with another header.
    if (headerBytes == 0 || h != 0) return kStatusNoFurtherIndexEntry;
    const uint8_t* text = key + headerBytes;
    const uint32_t textLength = keyLength - headerBytes;
    switch (scan->judge(text, textLength)) {
      case Verdict::Match:
        // The cursor already stands on this match, so a call after a stop goes on behind it.
        if (scan->stop_.stopNow()) return kStatusCancelled;
        *header = h;
        *term = text;
        *termLength = textLength;
        *records = UnpackTreeAddress(scan->cursor_->dataWidth(), data);
        return kStatusOk;
      case Verdict::End:
        return kStatusNoFurtherIndexEntry;
      case Verdict::Jump: {
        scan->jumped_ = true;
        ++scan->entriesRead_;
        const Status sought = seekTo(scan->cursor_, scan->startKey_, scan->startLength_);
        if (sought != kStatusOk && sought != kStatusAbsent) return sought;
        break;
      }
      case Verdict::Skip:
        break;
    }
  }
}

void KeyTextToDisplay(char* out, const uint8_t* key, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = key[i];
    out[i] = b == kKeyAnyOne ? '?' : b == kKeyAnyRun ? '*' : static_cast<char>(b);
  }
  out[length] = '\0';
}

namespace {

constexpr int kUtf8Kind = 0;
constexpr int kWindows1252Kind = 3;

}  // namespace

size_t FieldTextToWide(std::u16string* out, const uint8_t* text, size_t length, bool unicode) {
  out->clear();
  if (text == nullptr || length == 0) return 0;
  ByteBuffer buffer;
  const char16_t* wide = nullptr;
  size_t consumed = length;
  const size_t units =
      BytesToUtf16(&wide, text, &consumed, unicode ? kUtf8Kind : kWindows1252Kind, &buffer);
  // The converted text may lie in the local buffer, so it is copied before the buffer goes.
  if (wide != nullptr) out->assign(wide, units);
  return out->size();
}

size_t FieldTextToAnsi(std::string* out, const uint8_t* text, size_t length, bool unicode) {
  out->clear();
  std::u16string wide;
  if (FieldTextToWide(&wide, text, length, unicode) == 0) return 0;
  ByteBuffer buffer;
  const uint8_t* bytes = nullptr;
  const size_t count =
      ConvertFromUtf16(&bytes, wide.data(), wide.size(), kWindows1252Kind, &buffer);
  if (bytes != nullptr) out->assign(reinterpret_cast<const char*>(bytes), count);
  return out->size();
}

namespace {

bool IsNumberCharacter(char32_t c) {
  return (c >= U'0' && c <= U'9') || c == U'-' || c == U'.' || c == U'/';
}

std::u16string NormalisedValue(TermRules* rules, bool force, const char16_t* text, size_t length) {
  if (text == nullptr || length == 0) return {};
  size_t count = length;
  const char32_t* points = nullptr;
  const size_t n = Utf16ToUtf32(&points, text, &count);
  if (rules != nullptr && points != nullptr && rules->isNumberTerm(points, n, force) != 0) {
    std::u16string kept;
    // Works on UTF-16 units although the number test took whole code points: halves of surrogate
    // pairs are no number characters and drop out. 1,234 becomes 1234.
    for (size_t i = 0; i < length; ++i) {
      if (IsNumberCharacter(text[i])) kept.push_back(text[i]);
    }
    return kept;
  }
  std::u16string units(text, length);
  const char16_t* out = nullptr;
  const size_t made =
      NormaliseText(&out, units.data(), units.size(), kNormaliseUpperCase | kNormaliseDecompose);
  return out != nullptr ? std::u16string(out, made) : std::u16string();
}

}  // namespace

std::u16string NormaliseSearchValueWide(TermRules* rules, const char16_t* text, size_t length) {
  return NormalisedValue(rules, false, text, length);
}

void NormaliseSearchValue(TermRules* rules, bool force, char* text) {
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  size_t count = length;
  const char16_t* wide = nullptr;
  const size_t units = BytesToUtf16(&wide, reinterpret_cast<const uint8_t*>(text), &count,
                                    kCodePageKindWindows1252, nullptr);
  const std::u16string done = NormalisedValue(rules, force, wide, wide != nullptr ? units : 0);
  const uint8_t* bytes = nullptr;
  const size_t made =
      ConvertFromUtf16(&bytes, done.data(), done.size(), kCodePageKindWindows1252, nullptr);
  // Without a converted result the caller's text stays as it was.
  if (bytes == nullptr) return;
  // The text given is all the room there is.
  const size_t kept = std::min(made, length);
  std::memmove(text, bytes, kept);
  text[kept] = '\0';
}

}  // namespace norvane::selection
