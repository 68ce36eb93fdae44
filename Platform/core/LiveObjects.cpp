/*
 * Keeps the LiveObjectKind objects in one linked list, newest at the head, and compares their
 * counts with an earlier snapshot. A snapshot matches kinds by position, so it holds only while no
 * kind is added.
 */
#include "Platform/core/LiveObjects.h"

namespace norvane {
namespace {

// Filled by the kinds' constructors, which run before main on one thread.
constinit const LiveObjectKind* kinds = nullptr;

}  // namespace

// next_ takes the old head before the body replaces it.
LiveObjectKind::LiveObjectKind(const char* name) : name_(name), next_(kinds) { kinds = this; }

const LiveObjectKind* LiveObjectKind::first() { return kinds; }

std::vector<std::int64_t> LiveObjectCounts() {
  std::vector<std::int64_t> counts;
  for (const LiveObjectKind* kind = kinds; kind != nullptr; kind = kind->next()) {
    counts.push_back(kind->count());
  }
  return counts;
}

std::string LiveObjectsAbove(const std::vector<std::int64_t>& before) {
  std::string text;
  std::size_t index = 0;
  for (const LiveObjectKind* kind = kinds; kind != nullptr; kind = kind->next(), ++index) {
    // A kind beyond the end of the snapshot counts from 0.
    const std::int64_t was = index < before.size() ? before[index] : 0;
    const std::int64_t now = kind->count();
    if (now > was) {
      if (!text.empty()) text += ", ";
      text += kind->name();
      text += ' ';
      text += std::to_string(now - was);
    }
  }
  return text;
}

}  // namespace norvane
