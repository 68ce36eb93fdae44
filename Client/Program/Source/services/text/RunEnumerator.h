#pragma once
// Visits the runs of a text one by one: the stretches of cells between run
// separators (bytes 2 to 7), each marked or not by its first cell's
// attribute. Search reads a field's runs through it, asking for marked
// runs, unmarked runs or both.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/services/text/TextSource.h"

namespace norvane {

struct TextRun {
  std::int32_t start;   // cell index of the run's first cell
  std::int32_t length;  // cells, cut to the maximum asked
  bool marked;          // the first cell's attribute has low bits 2
};

class RunEnumerator {
 public:
  static constexpr std::int32_t kWindowCells = 64;

  // Over source (one reference held); null when neither kind of run is
  // wanted, without source, or when out of memory.
  static RunEnumerator* create(TextSource* source, bool includeUnmarked, bool includeMarked);
  virtual ~RunEnumerator();

  // The next wanted run from the position: its character bytes (at most
  // maximum) into chars, its place into *run; 1, or 0 when the text has
  // no more cells (or a read fails). A run longer than the 64-cell window
  // comes as several runs.
  virtual int next(std::uint8_t* chars, TextRun* run, std::int32_t maximum);
  virtual void setPosition(std::int32_t cell) { position_ = cell < 0 ? 0 : cell; }
  std::int32_t position() const { return position_; }

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 private:
  RunEnumerator(TextSource* source, bool includeUnmarked, bool includeMarked);

  bool includeMarked_;
  bool includeUnmarked_;
  TextSource* source_;
  TextCell window_[kWindowCells] = {};
  std::int32_t position_ = 0;
};

}  // namespace norvane
