/*
 * Keeps the storage of a search and turns its program into other forms. Each array pointer
 * addresses either the element inside the object or a private-heap block, and equality with the
 * embedded element's address is what marks an array that must not be freed. assign copies through
 * reserve and sizeArray, or falls back to the embedded elements, as the destructor does.
 * programNodes converts the steps to engine nodes and has them checked; reading a frozen form and
 * writing a program block both depend on its answer.
 */
#include "Client/Program/Source/search/SearchSpec.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {

namespace {

// count zeroed elements from the private heap, or null.
template <class T>
T* newZeroedArray(int32_t count) {
  void* block = PrivateHeapAlloc(sizeof(T) * static_cast<size_t>(count));
  if (block == nullptr) return nullptr;
  T* elements = static_cast<T*>(block);
  // The heap block is raw memory, so the elements are constructed here; a new step is therefore
  // Push 0 with b 0.
  std::uninitialized_value_construct_n(elements, count);
  return elements;
}

}  // namespace

SearchSpec::SearchSpec() = default;

SearchSpec::~SearchSpec() {
  useEmbeddedArrays();
  selection::BMCB::release(withinBitmap);
  selection::IDESC::release(termList);
}

void SearchSpec::setBitmap(selection::BMCB* bitmap) {
  // The new use first: bitmap may be the one held.
  selection::BMCB::addRef(bitmap);
  selection::BMCB::release(withinBitmap);
  withinBitmap = bitmap;
}

void SearchSpec::setTermList(selection::IDESC* keys) {
  // addRef is a member call, so null is tested first. It precedes the release because keys may be
  // the list already held, whose last use could otherwise go.
  if (keys != nullptr) keys->addRef();
  selection::IDESC::release(termList);
  termList = keys;
}

void SearchSpec::useEmbeddedArrays() {
  // The elements have trivial destructors, so freeing the block is enough. The counts are left
  // alone; a caller that goes on using the spec must set them to 1.
  if (conditions != &embeddedCondition) PrivateHeapFree(conditions);
  if (program != &embeddedStep) PrivateHeapFree(program);
  conditions = &embeddedCondition;
  program = &embeddedStep;
  conditionCapacity_ = stepCapacity_ = 1;
}

bool SearchSpec::reserve(SearchSpec* spec, int32_t steps, int32_t conditions) {
  // Both calls run before the results are combined, so a failure for the steps still leaves the
  // conditions with a matching pointer, capacity and count.
  const bool stepsHad = spec->sizeArray(&spec->program, &spec->embeddedStep, &spec->stepCapacity_,
                                        &spec->stepCount, steps);
  const bool conditionsHad =
      spec->sizeArray(&spec->conditions, &spec->embeddedCondition, &spec->conditionCapacity_,
                      &spec->conditionCount, conditions);
  return stepsHad && conditionsHad;
}

template <class T>
bool SearchSpec::sizeArray(T** array, T* embedded, int32_t* capacity, int32_t* count,
                           int32_t wanted) {
  if (wanted < 1) wanted = 1;
  // Arrays never shrink here: after growing to 3, a request for 2 keeps the block and its old
  // values and only lowers the count.
  if (wanted > *capacity) {
    if (*array != embedded) PrivateHeapFree(*array);
    *array = newZeroedArray<T>(wanted);
    *capacity = wanted;
    if (*array == nullptr) {
      *array = embedded;
      *capacity = *count = 1;
      return false;
    }
  }
  *count = wanted;
  return true;
}

bool SearchSpec::assign(SearchSpec* destination, const SearchSpec* source) {
  if (destination == source) return true;
  // Copied by value, since conditions may point into the block that useEmbeddedArrays frees.
  if (source == nullptr) {
    // Condition 0 keeps its keys; the rest of the search is the empty one.
    const SearchCondition first = destination->conditions[0];
    destination->useEmbeddedArrays();
    destination->embeddedCondition = first;
    destination->embeddedCondition.flags = 0;
    destination->embeddedCondition.fuzziness = 0;
    destination->embeddedCondition.fuzzSkip = 0;
    destination->embeddedStep = SearchStep();
    destination->conditionCount = destination->stepCount = 1;
    return true;
  }
  destination->firstPosition = source->firstPosition;
  destination->lastPosition = source->lastPosition;
  destination->otherWindow = source->otherWindow;
  destination->otherField = source->otherField;
  destination->options = source->options;
  destination->setBitmap(source->withinBitmap);
  destination->setTermList(source->termList);
  // On failure the positions, options, bitmap and term list are already the source's, but no step
  // or condition has been copied.
  if (!reserve(destination, source->stepCount, source->conditionCount)) return false;
  std::copy_n(source->conditions, source->conditionCount, destination->conditions);
  std::copy_n(source->program, source->stepCount, destination->program);
  return true;
}

bool SearchSpec::hasSeveralTerms(const SearchSpec& spec) {
  int terms = 0;
  for (int32_t i = 0; i < spec.stepCount; ++i) {
    const SearchStep& step = spec.program[i];
    // Operators count as well as pushes. Push0 Push1 reaches 2 and gives true; Push-1 Push0 AndNot
    // runs -1, 0, 1 and gives false.
    terms += step.op == SearchOp::Push && step.a == -1 ? -1 : 1;
    if (terms > 1) return true;
  }
  return false;
}

bool SearchSpec::refersToOtherWindow(uint32_t flags) {
  // The relational bit decides alone, whatever kConditionUnique says. Of the from-window values,
  // 0x0800 gives true and 0x1800 false.
  if ((flags & kConditionRelational) != 0) return true;
  return (flags & kConditionFromWindow) != 0 && (flags & kConditionUnique) == 0;
}

bool SearchSpec::programNodes(const SearchSpec& spec, std::vector<wire::SelectionNode>* nodes) {
  nodes->clear();
  // A negative count must stop here: cast to size_t it would make reserve throw std::length_error,
  // which the handler below does not catch.
  if (spec.stepCount < 1 || spec.conditionCount < 1) return false;
  try {
    nodes->reserve(static_cast<size_t>(spec.stepCount));
    for (int32_t i = 0; i < spec.stepCount; ++i) {
      const SearchStep& step = spec.program[i];
      wire::SelectionNode node;
      // Any operation above AndNot stays out of range, so the check
      // refuses it; a negative count reaches past every condition.
      const uint32_t op = static_cast<uint32_t>(step.op);
      // The comparison uses all 32 bits before narrowing; an operation of 0x10000 cut to 16 bits
      // would become 0, a Push.
      node.kind = static_cast<uint16_t>(op > wire::kNodeAndNot ? 0xFFFF : op);
      node.termIndex = static_cast<uint32_t>(step.a);
      node.phraseCount = static_cast<uint32_t>(step.b);
      nodes->push_back(node);
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory looks like a refusal to the caller, and nodes may hold only part of
    // the program.
    return false;
  }
  return wire::ValidateSelectionNodes(nodes, static_cast<uint32_t>(spec.conditionCount)) ==
         kStatusOk;
}

const char* SearchSpec::programText(const SearchSpec& spec) {
  static std::string text;
  text.clear();
  for (int32_t i = 0; i < spec.stepCount; ++i) {
    const SearchStep& step = spec.program[i];
    if (i > 0) text += ' ';
    // The longest push text, two negative ten-digit numbers, takes 28 bytes with its NUL.
    char push[40];
    switch (step.op) {
      case SearchOp::Push:
        if (step.b != 0) {
          std::snprintf(push, sizeof push, "Push%d*%d", step.a, step.b);
        } else {
          std::snprintf(push, sizeof push, "Push%d", step.a);
        }
        text += push;
        break;
      case SearchOp::And:
        text += "And";
        break;
      case SearchOp::Or:
        text += "Or";
        break;
      case SearchOp::AndNot:
        text += "AndNot";
        break;
      default:
        text += "????";
        break;
    }
  }
  return text.c_str();
}

}  // namespace norvane
