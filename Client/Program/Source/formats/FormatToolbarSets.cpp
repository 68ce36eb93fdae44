/*
 * Holds the installed toolbar seam, writes an object's keyboard and toolbar lists as tagged items,
 * and makes, refills and destroys an object's held sets through the seam.
 */
#include "Client/Program/Source/formats/FormatToolbarSets.h"

#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::formats {

namespace {
FormatToolbarSets* g_toolbarSets = nullptr;
}  // namespace

void InstallFormatToolbarSets(FormatToolbarSets* sets) { g_toolbarSets = sets; }

void WriteCustomisationItems(BlobWriter* w, const std::vector<uint8_t>& keyboard,
                             const StoredToolbarBytes& lists) {
  if (!keyboard.empty())
    WriteBytesItem(w, format_file_blob::kKeyboardTag, keyboard.data(), keyboard.size());
  for (size_t slot = 0; slot < lists.size(); ++slot)
    if (!lists[slot].empty())
      WriteCustomisationItem(w, format_file_blob::kCustomisationSubTags[slot], lists[slot].data(),
                             lists[slot].size());
}

void HeldToolbarSets::load(int level, const HeldToolbarSets* parents, StoredToolbarBytes* bytes) {
  // The seam is taken once and kept until reset(), so that installing another one meanwhile does
  // not hand it sets it did not make.
  if (maker_ == nullptr) maker_ = g_toolbarSets;
  if (maker_ == nullptr) return;
  for (int kind = 0; kind < kToolbarSetKinds; ++kind) {
    if (sets_[kind] != nullptr) {
      maker_->reload(sets_[kind]);
      continue;
    }
    const auto k = static_cast<ToolbarSetKind>(kind);
    // A null result stays in the slot, so the next load() tries that kind again.
    sets_[kind] =
        maker_->create(level, k, parents != nullptr ? parents->set(k) : nullptr, &(*bytes)[kind]);
  }
}

void HeldToolbarSets::reset() {
  // The four are independent of each other: any order does.
  for (ToolbarSet*& set : sets_) {
    // maker_ is not null here: load() stores sets only after it has one.
    if (set != nullptr) maker_->destroy(set);
    set = nullptr;
  }
  maker_ = nullptr;
}

}  // namespace norvane::formats
