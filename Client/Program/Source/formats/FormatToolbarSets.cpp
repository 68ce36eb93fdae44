#include "Client/Program/Source/formats/FormatToolbarSets.h"

namespace norvane::formats {

namespace {
FormatToolbarSets* g_toolbarSets = nullptr;
}  // namespace

void InstallFormatToolbarSets(FormatToolbarSets* sets) { g_toolbarSets = sets; }

void HeldToolbarSets::load(int level, const HeldToolbarSets* parents, StoredToolbarBytes* bytes) {
  if (maker_ == nullptr) maker_ = g_toolbarSets;
  if (maker_ == nullptr) return;
  for (int kind = 0; kind < kToolbarSetKinds; ++kind) {
    if (sets_[kind] != nullptr) {
      maker_->reload(sets_[kind]);
      continue;
    }
    const auto k = static_cast<ToolbarSetKind>(kind);
    sets_[kind] =
        maker_->create(level, k, parents != nullptr ? parents->set(k) : nullptr, &(*bytes)[kind]);
  }
}

void HeldToolbarSets::reset() {
  // The four are independent of each other: any order does.
  for (ToolbarSet*& set : sets_) {
    if (set != nullptr) maker_->destroy(set);
    set = nullptr;
  }
  maker_ = nullptr;
}

}  // namespace norvane::formats
