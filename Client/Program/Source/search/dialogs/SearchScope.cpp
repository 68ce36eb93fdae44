/*
 * Chooses the bitmap a search runs within and creates the new level for the verbs that need one.
 * The verb first decides about the level, then the switch copies or shares a bitmap, and the
 * outputs are filled after both have succeeded. The caller owns one use of each non-null result
 * and must release it.
 */
#include "Client/Program/Source/search/dialogs/SearchScope.h"

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"

namespace norvane::selection {

namespace {

constexpr Status kNoMemory{255};

// A new bitmap holding the source's records (empty for a null source).
BMCB* CopyOf(const BMCB* source) {
  BMCB* copy = BMCB::create();
  if (copy == nullptr) return nullptr;
  if (source != nullptr && BMCB::copyFrom(copy, source) != kStatusOk) {
    BMCB::release(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

Status PrepareSearchScope(Level* current, std::uint32_t verb, Level** newLevel, BMCB** scope) {
  *newLevel = nullptr;
  *scope = nullptr;
  const bool changesLevel = verb == kVerbSelectAlso || verb == kVerbExcludeAlso;
  Level* level = nullptr;
  if (!changesLevel) {
    level = Level::create();
    if (level == nullptr) return kNoMemory;
  }
  // Null without a current level; CopyOf then gives an empty bitmap, so Select searches nothing,
  // not the whole database.
  const BMCB* own = current != nullptr ? current->bitmap : nullptr;
  BMCB* bitmap = nullptr;
  bool failed = false;
  switch (verb) {
    case kVerbSelect:
    case kVerbStepBrowse:
      bitmap = CopyOf(own);
      failed = bitmap == nullptr;
      break;
    case kVerbSelectAlso:
      bitmap = CopyOf(current != nullptr && current->parent != nullptr ? current->parent->bitmap
                                                                       : nullptr);
      failed = bitmap == nullptr;
      break;
    case kVerbExclude:
      // Copies into the new level's own bitmap and shares that one, so scope and level see the
      // same records.
      failed = own != nullptr && BMCB::copyFrom(level->bitmap, own) != kStatusOk;
      bitmap = failed ? nullptr : BMCB::addRef(level->bitmap);
      break;
    case kVerbExcludeAlso:
      bitmap = current != nullptr ? BMCB::addRef(Level::ownBitmap(current)) : nullptr;
      failed = current != nullptr && bitmap == nullptr;
      break;
    default:
      break;
  }
  if (failed) {
    // The outputs are still null here, so a caller has nothing to release after 255.
    Level::release(level);
    return kNoMemory;
  }
  *newLevel = level;
  *scope = bitmap;
  return kStatusOk;
}

}  // namespace norvane::selection
