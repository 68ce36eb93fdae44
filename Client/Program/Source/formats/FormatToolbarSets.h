#pragma once
// The toolbar and Special-menu sets of format files and layouts. The
// toolbar sets lie above this library (the frame's toolbar library depends
// on formats), so a format file and a layout reach them through this seam,
// as they reach keyboard maps: the frame's toolbar library installs it at
// start-up, and each object, once read, asks it for its four sets (viewing
// and editing toolbar, viewing and editing Special menu), a format file's
// below the program's sets of their mode, a layout's below its format
// file's. The object keeps each set's own list in its stored form as its
// 'T' bytes: the set is filled from them, and a set given a new list
// writes the list back into them, so the object writes what the set holds.
// Before the seam is installed an object has no sets and keeps its bytes
// as they were read.
//
// UI thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"

namespace norvane {
class BlobWriter;
}  // namespace norvane

namespace norvane::formats {

inline constexpr int kFormatFileToolbarLevel = 3;
inline constexpr int kLayoutToolbarLevel = 4;
inline constexpr int kToolbarSetKinds = 4;

// The 'T' bytes of one object, one stored list per kind (empty: none).
using StoredToolbarBytes = std::array<std::vector<uint8_t>, kToolbarSetKinds>;

class FormatToolbarSets {
 public:
  // A new set of the kind at the level below parent (null: below the
  // program's set of the kind), filled from *bytes, which it keeps up to
  // date; null when none can be made.
  virtual ToolbarSet* create(int level, ToolbarSetKind kind, ToolbarSet* parent,
                             std::vector<uint8_t>* bytes) = 0;
  // Fills the set again from the bytes it keeps (the object was read
  // again).
  virtual void reload(ToolbarSet* set) = 0;
  virtual void destroy(ToolbarSet* set) = 0;

 protected:
  ~FormatToolbarSets() = default;
};

// Null removes the seam; sets made through the old one are destroyed
// through it.
void InstallFormatToolbarSets(FormatToolbarSets* sets);

// The 'K' item of the keyboard records and a 'T' item for each list that
// is not empty, as a format file or a layout stores them.
void WriteCustomisationItems(BlobWriter* w, const std::vector<uint8_t>& keyboard,
                             const StoredToolbarBytes& lists);

// The four sets a format file or layout holds.
class HeldToolbarSets {
 public:
  HeldToolbarSets() = default;
  ~HeldToolbarSets() { reset(); }
  HeldToolbarSets(const HeldToolbarSets&) = delete;
  HeldToolbarSets& operator=(const HeldToolbarSets&) = delete;

  // Makes the four sets from the bytes when there are none (nothing
  // without the seam), else fills them again; parents null for a format
  // file's, the format file's for a layout's. The sets stay the same
  // objects, so that sets below them keep their parents.
  void load(int level, const HeldToolbarSets* parents, StoredToolbarBytes* bytes);
  // Destroys the sets.
  void reset();
  ToolbarSet* set(ToolbarSetKind kind) const { return sets_[static_cast<int>(kind)]; }

 private:
  FormatToolbarSets* maker_ = nullptr;  // the seam that made sets_
  std::array<ToolbarSet*, kToolbarSetKinds> sets_ = {};
};

}  // namespace norvane::formats
