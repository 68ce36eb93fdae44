#pragma once
// Counting the colours a picture uses and choosing its palette. The
// indexed histogram counts the palette indices of a DIB of up to 8 bits;
// the true-colour one counts pixels in 32,768 cells of 5 bits a channel.
// Both cluster their entries (ColourClusterer.h) into the palette built.
//
// REQUIRES: the UI thread. The true-colour histogram's cell counts and
// cluster numbers are process-wide (one such histogram at a time).

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ColourClusterer.h"

namespace norvane {

class IndexedColourHistogram;
class RIMAGE;

inline constexpr int kRgbHistogramCells = 32768;
// A true-colour cell stops counting here.
inline constexpr std::uint32_t kMostCellCount = 65535;
// SetScaledCounts divides counts whose total passes this, so that the
// weighted sums stay within 32 bits.
inline constexpr std::uint64_t kMostCountedPixels = 11184810;

class ColourHistogram : public ColourClusterer {
 public:
  virtual ~ColourHistogram() = default;
  // The DIB's colour table becomes the entry colours (indexed only).
  virtual void setSourceColours(const std::uint8_t* dib, std::size_t size) = 0;
  virtual void clearCounts() = 0;
  // Adds the DIB's pixels; a DIB the histogram cannot read adds none.
  virtual void countPixels(const std::uint8_t* dib, std::size_t size) = 0;
  // n colours into palette (clusterCount then holds how many were built):
  // n = 0 the fixed 16 colours; 1, or 0 for n outside 2 to 256.
  virtual int buildPalette(int n) = 0;
  // Gives other the built palette as its entry colours and, as its counts,
  // the counts of the entries of each palette colour, scaled.
  virtual void transferTo(IndexedColourHistogram* other) = 0;
  virtual int usedCount() const = 0;
  // nextUsed and entryCount as the clusterer asks; the entries of a
  // group are the used ones of that group.
  int nextUsedInGroup(int after, std::uint32_t* count, std::uint32_t sums[3], int group) override;
  // Entry i to cluster (a key of i) mod n.
  virtual void initialGroups(int n) = 0;

 protected:
  explicit ColourHistogram(std::uint8_t* assignment) : ColourClusterer(assignment) {}
  // The fixed 16 colours as the built palette.
  void buildFixedPalette();
};

class IndexedColourHistogram final : public ColourHistogram {
 public:
  IndexedColourHistogram() : ColourHistogram(groups_) {}
  void setSourceColours(const std::uint8_t* dib, std::size_t size) override;
  void clearCounts() override;
  void countPixels(const std::uint8_t* dib, std::size_t size) override;
  int buildPalette(int n) override;
  void transferTo(IndexedColourHistogram* other) override;
  int usedCount() const override;
  int nextUsed(int after, std::uint32_t* count, std::uint32_t sums[3], int* group) override;
  int entryCount() const override { return entryCount_; }
  void initialGroups(int n) override;

  // Entry colours, red, green, blue (transferTo and setSourceColours).
  void setEntryColours(const std::uint8_t (*colours)[3], int count);
  std::uint32_t count(int entry) const { return counts_[entry]; }
  // Counts set as given, without scaling (SetScaledCounts scales).
  void setCounts(const std::uint32_t* counts, int n);
  int group(int entry) const { return groups_[entry]; }

 private:
  std::uint8_t colours_[256][3] = {};
  int entryCount_ = 0;
  std::uint32_t counts_[256] = {};
  std::uint8_t groups_[256] = {};
};

// The one true-colour histogram's view of the process-wide cells.
class RgbColourHistogram final : public ColourHistogram {
 public:
  RgbColourHistogram();
  void setSourceColours(const std::uint8_t*, std::size_t) override {}
  void clearCounts() override;
  void countPixels(const std::uint8_t* dib, std::size_t size) override;
  int buildPalette(int n) override;
  void transferTo(IndexedColourHistogram* other) override;
  int usedCount() const override { return 0; }
  int nextUsed(int after, std::uint32_t* count, std::uint32_t sums[3], int* group) override;
  int entryCount() const override { return kRgbHistogramCells; }
  void initialGroups(int n) override;

  // The cell of a colour, 5 bits a channel.
  static int CellOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  std::uint32_t count(int cell) const;
  int group(int cell) const;
};

// Clears the histogram's counts and sets the first min(n, 256) from
// counts, each divided up (so none becomes 0) by total / 11,184,810 + 1
// when the total passes 11,184,810.
void SetScaledCounts(IndexedColourHistogram* histogram, int n, const std::uint32_t* counts);

// Has the histogram build n colours (the fixed 16 for n 0) and makes them
// the picture's palette of n entries (16 for 0), the rest zero. When two
// colours were built for more than two entries, entries 2 to n - 1 ramp
// between them. 1, or 0 when the histogram built none.
int FillPicturePalette(ColourHistogram* histogram, RIMAGE* picture, int n);

}  // namespace norvane
