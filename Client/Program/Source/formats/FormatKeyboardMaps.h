#pragma once
// The keyboard maps of format files and layouts. The toolkit's keyboard
// maps lie above this library (the toolkit depends on formats), so a format
// file and a layout reach them through this seam: the toolkit installs it
// at start-up, and each object, once read, asks it for a map of its kind
// below its parent (a layout's below its format file's) and loads its 'K'
// records into it. The object keeps the records too and writes them back as
// they were read. Before the seam is installed an object has no map.
//
// UI thread only.

#include <cstdint>
#include <vector>

namespace norvane {
class KeyboardMap;
}  // namespace norvane

namespace norvane::formats {

inline constexpr int kFormatFileKeyboardMap = 3;
inline constexpr int kLayoutKeyboardMap = 4;

class FormatKeyboardMaps {
 public:
  // A new map of the kind below `parent` (null: below the program-wide
  // map); null when none can be made.
  virtual KeyboardMap* create(int kind, KeyboardMap* parent) = 0;
  // Replaces the map's definitions by the 'K' records as stored.
  virtual void load(KeyboardMap* map, const std::vector<uint8_t>& records) = 0;
  virtual void destroy(KeyboardMap* map) = 0;

 protected:
  ~FormatKeyboardMaps() = default;
};

// Null removes the seam; maps made through the old one are destroyed
// through it.
void InstallFormatKeyboardMaps(FormatKeyboardMaps* maps);

// The map a format file or layout holds.
class HeldKeyboardMap {
 public:
  HeldKeyboardMap() = default;
  ~HeldKeyboardMap() { reset(); }
  HeldKeyboardMap(const HeldKeyboardMap&) = delete;
  HeldKeyboardMap& operator=(const HeldKeyboardMap&) = delete;

  // Makes the map when there is none (nothing without the seam) and loads
  // the records into it.
  void load(int kind, KeyboardMap* parent, const std::vector<uint8_t>& records);
  // Destroys the map.
  void reset();
  KeyboardMap* map() const { return map_; }

 private:
  FormatKeyboardMaps* maker_ = nullptr;  // the seam that made map_
  KeyboardMap* map_ = nullptr;
};

}  // namespace norvane::formats
