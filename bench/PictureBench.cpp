// Reshaping and recolouring pictures beside ImageMagick's convert: a
// 4000 x 3000 24-bit picture resampled to 1000 x 750 (ResampleDib against
// -filter Triangle -resize), with the largest difference of any channel
// between the two results; and a 1000 x 750 picture reduced to 16 and 256
// colours (true-colour histogram, clusterer, mapper without dithering)
// against -colors N +dither, with each result's PSNR against the source.
//
// The pictures are ImageMagick's plasma fractal, seeded and blurred a
// little so that it is smooth as a photograph is. convert must be on the
// PATH; the files live in a private temporary folder.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/ColourHistogram.h"
#include "Client/Program/Source/pictures/ColourMapper.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibRows.h"
#include "Client/Program/Source/pictures/DibScaling.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

using namespace norvane;

namespace {

constexpr std::size_t kBmpFileHeader = 14;

struct Folder {
  Folder() {
    char name[] = "/tmp/picture-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path = name;
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const { return path + "/" + name; }
  std::string path;
};

const Folder& WorkFolder() {
  static const Folder folder;
  return folder;
}

void Convert(const std::string& arguments) {
  const std::string command = "convert " + arguments + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::abort();
  }
}

// The packed DIB of a BMP file: the bytes after its file header.
std::vector<std::uint8_t> ReadBmp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() <= kBmpFileHeader) std::abort();
  return std::vector<std::uint8_t>(bytes.begin() + kBmpFileHeader, bytes.end());
}

// A true-colour BMP of the seeded, blurred plasma at that size.
std::string MakePhotograph(const char* name, const char* size) {
  const std::string path = WorkFolder().file(name);
  Convert(std::string("-size ") + size +
          " -seed 7 plasma:fractal -blur 0x3 -type TrueColor BMP3:" + path);
  return path;
}

const std::string& LargePhotograph() {
  static const std::string path = MakePhotograph("large.bmp", "4000x3000");
  return path;
}

const std::string& SmallPhotograph() {
  static const std::string path = MakePhotograph("small.bmp", "1000x750");
  return path;
}

// Every pixel of a DIB as blue, green, red rows from the top.
std::vector<std::uint8_t> Pixels(const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) std::abort();
  std::vector<std::uint8_t> pixels(3 * static_cast<std::size_t>(layout.width * layout.height));
  for (std::int64_t y = 0; y < layout.height; ++y) {
    ReadDibRowBgr(pixels.data() + 3 * static_cast<std::size_t>(y * layout.width), dib, size, 0, y,
                  layout.width);
  }
  return pixels;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  const double mean = squares / static_cast<double>(a.size());
  return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

void BM_ResampleDib(benchmark::State& state) {
  const std::vector<std::uint8_t> source = ReadBmp(LargePhotograph());
  std::vector<std::uint8_t> ours;
  for (auto _ : state) {
    std::size_t size = 0;
    std::uint8_t* made = ResampleDib(source.data(), source.size(), 1000, 750, &size);
    if (made == nullptr) std::abort();
    ours = Pixels(made, size);
    FreeLargeBlock(&made);
  }
  const std::string theirs = WorkFolder().file("resized.bmp");
  Convert(LargePhotograph() + " -filter Triangle -resize 1000x750 -type TrueColor BMP3:" + theirs);
  const std::vector<std::uint8_t> other = ReadBmp(theirs);
  const std::vector<std::uint8_t> reference = Pixels(other.data(), other.size());
  int largest = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    largest = std::max(largest, std::abs(int{ours[i]} - int{reference[i]}));
  }
  state.counters["largest_difference"] = largest;
  state.counters["psnr_against_convert"] = Psnr(ours, reference);
}
BENCHMARK(BM_ResampleDib)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertTriangleResize(benchmark::State& state) {
  const std::string theirs = WorkFolder().file("resized-timed.bmp");
  const std::string arguments =
      LargePhotograph() + " -filter Triangle -resize 1000x750 -type TrueColor BMP3:" + theirs;
  for (auto _ : state) Convert(arguments);
}
BENCHMARK(BM_ConvertTriangleResize)->Unit(benchmark::kMillisecond)->UseRealTime();

// Histogram, clusterer and mapper over the small photograph; the result
// as true colour for the PSNR.
void BM_ReduceColours(benchmark::State& state) {
  const int colours = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> source = ReadBmp(SmallPhotograph());
  const std::vector<std::uint8_t> original = Pixels(source.data(), source.size());
  DibLayout layout;
  ReadDibLayout(source.data(), source.size(), &layout);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(layout.width * layout.height));
  RgbColourHistogram histogram;
  for (auto _ : state) {
    histogram.clearCounts();
    histogram.countPixels(source.data(), source.size());
    histogram.buildPalette(colours);
    RgbColourMapper mapper(histogram.palette, histogram.clusterCount);
    mapper.prepare(false);
    for (std::int64_t y = 0; y < layout.height; ++y) {
      mapper.mapPixels(indices.data() + y * layout.width, source.data(), source.size(), 0, y, 0, y,
                       layout.width, 0, 0);
    }
  }
  std::vector<std::uint8_t> mapped(original.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    mapped[3 * i] = histogram.palette[indices[i]][2];
    mapped[3 * i + 1] = histogram.palette[indices[i]][1];
    mapped[3 * i + 2] = histogram.palette[indices[i]][0];
  }
  state.counters["psnr"] = Psnr(original, mapped);
}
BENCHMARK(BM_ReduceColours)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertColours(benchmark::State& state) {
  const std::string theirs = WorkFolder().file("colours.bmp");
  const std::string arguments = SmallPhotograph() + " +dither -colors " +
                                std::to_string(state.range(0)) + " -type TrueColor BMP3:" + theirs;
  for (auto _ : state) Convert(arguments);
  const std::vector<std::uint8_t> source = ReadBmp(SmallPhotograph());
  const std::vector<std::uint8_t> other = ReadBmp(theirs);
  state.counters["psnr"] =
      Psnr(Pixels(source.data(), source.size()), Pixels(other.data(), other.size()));
}
BENCHMARK(BM_ConvertColours)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
