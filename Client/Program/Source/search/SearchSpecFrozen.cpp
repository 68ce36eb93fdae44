// The two byte forms of a SearchSpec: the frozen form kept in a window
// level of the workspace file, and the program block that follows the
// fixed part of a selection request. All integers are little-endian.
//
// Frozen form:
//   0 condition 0 flags, low 16 bits   2 condition 0 field
//   4 record-position kind: firstPosition (4), lastPosition (4); other
//     kinds: condition 0 fuzziness (2), fuzz skip (2), 4 bytes not read
//  12 0 (4)   16 otherField (2)   18 reserved (2)   20 options (4)
//  24 condition 0's key area (2 + 65 + 2 + 65)
// 158 0 (2)  160 condition 0 flags, high 16 bits  162 reserved (2)
// 164 step count (4)   168 condition count (4)
// 172 the steps {op (2), a (4), b (4)}, then every condition, condition 0
//     included {flags (4), field (2), fuzziness (4), fuzz skip (4),
//     lower length n (2), n key bytes, upper length m (2), m key bytes}.
// Program block: step count (4), condition count (4), the steps, then
// conditions 1 onward in the layout above (condition 0 travels in the
// request's fixed part).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/NumberKeys.h"

namespace norvane {

namespace {

constexpr size_t kStepSize = 10;
// A condition entry with both keys empty.
constexpr size_t kConditionEntryMinSize = 18;
constexpr size_t kKeyAreaOffset = 24;

// Writes into a buffer, or only counts when there is none.
class ByteSink {
 public:
  explicit ByteSink(uint8_t* out) : out_(out) {}
  void u16(uint16_t v) {
    if (out_ != nullptr) putLe16(out_ + size_, v);
    size_ += 2;
  }
  void u32(uint32_t v) {
    if (out_ != nullptr) putLe32(out_ + size_, v);
    size_ += 4;
  }
  void bytes(const uint8_t* p, size_t n) {
    if (out_ != nullptr && n > 0) std::memcpy(out_ + size_, p, n);
    size_ += n;
  }
  size_t size() const { return size_; }

 private:
  uint8_t* out_;
  size_t size_ = 0;
};

// Reads the bytes after the fixed part; every read fails once the bytes
// run out.
class ByteSource {
 public:
  ByteSource(const uint8_t* p, size_t n) : p_(p), left_(n) {}
  bool u16(uint16_t* v) {
    if (left_ < 2) return false;
    *v = getLe16(p_);
    advance(2);
    return true;
  }
  bool u32(uint32_t* v) {
    if (left_ < 4) return false;
    *v = getLe32(p_);
    advance(4);
    return true;
  }
  bool bytes(const uint8_t** p, size_t n) {
    if (left_ < n) return false;
    *p = p_;
    advance(n);
    return true;
  }
  size_t left() const { return left_; }

 private:
  void advance(size_t n) {
    p_ += n;
    left_ -= n;
  }
  const uint8_t* p_;
  size_t left_;
};

size_t keyLength(const uint8_t* key) {
  return strnlen(reinterpret_cast<const char*>(key), kMaxTermKeyBytes);
}

void writeStep(ByteSink& sink, const SearchStep& step) {
  sink.u16(static_cast<uint16_t>(step.op));
  sink.u32(static_cast<uint32_t>(step.a));
  sink.u32(static_cast<uint32_t>(step.b));
}

void writeCondition(ByteSink& sink, const SearchCondition& condition) {
  sink.u32(condition.flags);
  sink.u16(static_cast<uint16_t>(condition.field));
  sink.u32(static_cast<uint32_t>(condition.fuzziness));
  sink.u32(static_cast<uint32_t>(condition.fuzzSkip));
  const size_t low = keyLength(condition.low());
  sink.u16(static_cast<uint16_t>(low));
  sink.bytes(condition.low(), low);
  const size_t high = keyLength(condition.high());
  sink.u16(static_cast<uint16_t>(high));
  sink.bytes(condition.high(), high);
}

// A stored key: its first 64 bytes are kept, and an upper key of 1 to 63
// bytes that ends in 0xFF (an open prefix) is padded with 0xFF to 64.
void storeKey(uint8_t* key, const uint8_t* stored, size_t length, bool upper) {
  std::memset(key, 0, kConditionKeySize);
  const size_t kept = std::min(length, kMaxTermKeyBytes);
  if (kept > 0) std::memcpy(key, stored, kept);
  if (upper && kept > 0 && kept < kMaxTermKeyBytes && key[kept - 1] == 0xFF) {
    std::memset(key + kept, 0xFF, kMaxTermKeyBytes - kept);
  }
}

bool readStep(ByteSource& source, SearchStep* step) {
  uint16_t op = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  if (!source.u16(&op) || !source.u32(&a) || !source.u32(&b)) return false;
  step->op = static_cast<SearchOp>(op);
  step->a = static_cast<int32_t>(a);
  step->b = static_cast<int32_t>(b);
  return true;
}

bool readCondition(ByteSource& source, SearchCondition* condition, bool keepKeys) {
  uint32_t flags = 0;
  uint16_t field = 0;
  uint32_t fuzziness = 0;
  uint32_t fuzzSkip = 0;
  uint16_t lowLength = 0;
  uint16_t highLength = 0;
  const uint8_t* low = nullptr;
  const uint8_t* high = nullptr;
  if (!source.u32(&flags) || !source.u16(&field) || !source.u32(&fuzziness) ||
      !source.u32(&fuzzSkip) || !source.u16(&lowLength) || !source.bytes(&low, lowLength) ||
      !source.u16(&highLength) || !source.bytes(&high, highLength)) {
    return false;
  }
  condition->flags = flags;
  condition->field = static_cast<int16_t>(field);
  condition->fuzziness = static_cast<int32_t>(fuzziness);
  condition->fuzzSkip = static_cast<int32_t>(fuzzSkip);
  if (!keepKeys) {
    storeKey(condition->low(), low, lowLength, false);
    storeKey(condition->high(), high, highLength, true);
  }
  return true;
}

// The empty one-condition spec with nothing from elsewhere in it.
void clearSpec(SearchSpec* spec) {
  SearchSpec::assign(spec, nullptr);
  spec->embeddedCondition = SearchCondition();
  spec->firstPosition = spec->lastPosition = 0;
  spec->otherWindow = 0;
  spec->otherField = 0;
  spec->options = 0;
  spec->setBitmap(nullptr);
  spec->setTermList(nullptr);
}

}  // namespace

size_t SearchSpec::writeFrozen(const SearchSpec& spec, uint8_t* buffer) {
  const SearchCondition& first = spec.conditions[0];
  uint8_t header[kFrozenHeaderSize] = {};
  putLe16(header, static_cast<uint16_t>(first.flags));
  putLe16(header + 2, static_cast<uint16_t>(first.field));
  if ((first.flags & kConditionPositions) != 0) {
    putLe32(header + 4, static_cast<uint32_t>(spec.firstPosition));
    putLe32(header + 8, static_cast<uint32_t>(spec.lastPosition));
  } else {
    putLe16(header + 4, static_cast<uint16_t>(first.fuzziness));
    putLe16(header + 6, static_cast<uint16_t>(first.fuzzSkip));
  }
  putLe16(header + 16, spec.otherField);
  putLe32(header + 20, spec.options);
  std::memcpy(header + kKeyAreaOffset, first.keyArea, kConditionKeyAreaSize);
  putLe16(header + 160, static_cast<uint16_t>(first.flags >> 16));
  putLe32(header + 164, static_cast<uint32_t>(spec.stepCount));
  putLe32(header + 168, static_cast<uint32_t>(spec.conditionCount));

  ByteSink sink(buffer);
  sink.bytes(header, sizeof header);
  for (int32_t i = 0; i < spec.stepCount; ++i) writeStep(sink, spec.program[i]);
  for (int32_t i = 0; i < spec.conditionCount; ++i) writeCondition(sink, spec.conditions[i]);
  return sink.size();
}

bool SearchSpec::readFrozen(SearchSpec* spec, const uint8_t* bytes, size_t length) {
  clearSpec(spec);
  // A shorter form reads as if it were padded with zeros.
  uint8_t header[kFrozenHeaderSize] = {};
  if (bytes != nullptr) std::memcpy(header, bytes, std::min(length, kFrozenHeaderSize));
  const size_t rest =
      bytes != nullptr && length > kFrozenHeaderSize ? length - kFrozenHeaderSize : 0;

  SearchCondition first;
  first.flags = getLe16(header) | (uint32_t{getLe16(header + 160)} << 16);
  first.field = static_cast<int16_t>(getLe16(header + 2));
  if ((first.flags & kConditionPositions) != 0) {
    spec->firstPosition = static_cast<int32_t>(getLe32(header + 4));
    spec->lastPosition = static_cast<int32_t>(getLe32(header + 8));
  } else {
    first.fuzziness = static_cast<int16_t>(getLe16(header + 4));
    first.fuzzSkip = static_cast<int16_t>(getLe16(header + 6));
  }
  spec->otherField = getLe16(header + 16);
  spec->options = getLe32(header + 20);
  std::memcpy(first.keyArea, header + kKeyAreaOffset, kConditionKeyAreaSize);

  // Workspace files travel between users: no count may claim more than
  // the bytes that follow could hold.
  const int32_t steps = static_cast<int32_t>(getLe32(header + 164));
  const int32_t conditions = static_cast<int32_t>(getLe32(header + 168));
  const uint64_t storedSteps = steps > 0 ? static_cast<uint64_t>(steps) : 0;
  const uint64_t storedConditions = conditions > 0 ? static_cast<uint64_t>(conditions) : 0;
  if (storedSteps * kStepSize + storedConditions * kConditionEntryMinSize > rest) {
    clearSpec(spec);
    return false;
  }
  if (!reserve(spec, steps, conditions)) {
    clearSpec(spec);
    return false;
  }
  spec->conditions[0] = first;
  spec->program[0] = SearchStep();

  ByteSource source(rest > 0 ? bytes + kFrozenHeaderSize : nullptr, rest);
  bool whole = true;
  for (uint64_t i = 0; whole && i < storedSteps; ++i) whole = readStep(source, &spec->program[i]);
  // Condition 0's keys come from the fixed part, where a field-data text
  // has the whole key area; the entry's key fields could not hold it.
  for (uint64_t i = 0; whole && i < storedConditions; ++i) {
    whole = readCondition(source, &spec->conditions[i], i == 0);
  }
  std::vector<wire::SelectionNode> nodes;
  if (!whole || !programNodes(*spec, &nodes)) {
    clearSpec(spec);
    return false;
  }
  return true;
}

int32_t SearchSpec::writeProgramBlock(const SearchSpec& spec, uint8_t* buffer) {
  if (spec.stepCount == 0) return 0;
  const SearchStep& only = spec.program[0];
  if (spec.stepCount == 1 && only.op == SearchOp::Push && only.a == 0 && only.b == 0) return 0;
  std::vector<wire::SelectionNode> nodes;
  if (!programNodes(spec, &nodes)) return kProgramRefused;
  ByteSink sink(buffer);
  sink.u32(static_cast<uint32_t>(spec.stepCount));
  sink.u32(static_cast<uint32_t>(spec.conditionCount));
  for (int32_t i = 0; i < spec.stepCount; ++i) writeStep(sink, spec.program[i]);
  for (int32_t i = 1; i < spec.conditionCount; ++i) writeCondition(sink, spec.conditions[i]);
  return static_cast<int32_t>(sink.size());
}

}  // namespace norvane
