#pragma once
// The records a search from a dialog searches within, by its verb, from
// the record window's current level; the preview counts and lists within
// them.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane::selection {

class BMCB;
class Level;

// For the verb and current level: *newLevel a new level (Level::create;
// none for Select also and Exclude also) and *scope the bitmap to search
// within, one use each; *scope is null for the whole database (Include,
// the fresh selection). Select and Step Browse search a copy of the
// level's bitmap, Select also a copy of the level before it (empty
// without one), Exclude the new level's bitmap made a copy of the level's,
// Exclude also the level's own. 255 when memory runs out (nothing kept).
[[nodiscard]] Status PrepareSearchScope(Level* current, std::uint32_t verb, Level** newLevel,
                                        BMCB** scope);

}  // namespace norvane::selection
