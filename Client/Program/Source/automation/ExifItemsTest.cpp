#include "Client/Program/Source/automation/ExifItems.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norvane::automation {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe16(Bytes* out, std::uint32_t value) {
  out->push_back(static_cast<std::uint8_t>(value));
  out->push_back(static_cast<std::uint8_t>(value >> 8));
}
void PutLe32(Bytes* out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// One IFD0 entry: a value that fits in four bytes, or data placed after
// the directory.
struct ExifEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  Bytes data;
};

Bytes ExifAscii(const std::string& text) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  return data;
}
Bytes ExifRational(std::uint32_t numerator, std::uint32_t denominator) {
  Bytes data;
  PutLe32(&data, numerator);
  PutLe32(&data, denominator);
  return data;
}
Bytes ExifShort(std::uint16_t value) {
  Bytes data;
  PutLe16(&data, value);
  return data;
}

// JPEG markers around a little-endian EXIF segment of those entries: the
// start of the image, APP0, APP1 "Exif", the end of the image.
Bytes JpegWithExif(const std::vector<ExifEntry>& entries) {
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  PutLe16(&tiff, static_cast<std::uint32_t>(entries.size()));
  Bytes data;
  std::size_t dataAt = 8 + 2 + 12 * entries.size() + 4;
  for (const ExifEntry& e : entries) {
    PutLe16(&tiff, e.tag);
    PutLe16(&tiff, e.type);
    PutLe32(&tiff, e.count);
    if (e.data.size() <= 4) {
      Bytes inside = e.data;
      inside.resize(4, 0);
      tiff.insert(tiff.end(), inside.begin(), inside.end());
    } else {
      PutLe32(&tiff, static_cast<std::uint32_t>(dataAt + data.size()));
      data.insert(data.end(), e.data.begin(), e.data.end());
    }
  }
  PutLe32(&tiff, 0);
  tiff.insert(tiff.end(), data.begin(), data.end());
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'};
  const std::size_t segment = 2 + 6 + tiff.size();
  jpeg.insert(jpeg.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(segment >> 8),
                           static_cast<std::uint8_t>(segment), 'E', 'x', 'i', 'f', 0, 0});
  jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

const Bytes& ExifPhotograph() {
  static const Bytes bytes = JpegWithExif({
      {271, 2, 4, ExifAscii("Abc")},
      {274, 3, 1, ExifShort(6)},
      {306, 2, 20, ExifAscii("2004:05:06 12:34:56")},
      {36867, 2, 20, ExifAscii("2004:05:06         ")},
      {36868, 2, 20, ExifAscii(" 004:05:06 12:34:56")},
      {33434, 5, 1, ExifRational(1, 250)},
      {33437, 5, 1, ExifRational(28, 10)},
      {37386, 5, 1, ExifRational(50, 1)},
      {41988, 5, 1, ExifRational(1, 3)},
      {37381, 5, 1, ExifRational(3, 0)},
      {272, 2, 9, ExifAscii("2004:05:")},
  });
  return bytes;
}

TEST(ExifItems, EachFormWritesItsItemAndAbsentOrUnusableItemsGiveNothing) {
  const struct {
    const char* edge;
    std::int32_t code;
    std::optional<std::string> text;
  } cases[] = {
      {"a text inside its entry", 271, "Abc"},
      {"a text at its offset", 272, "2004:05:"},
      {"an absent text", 270, std::nullopt},
      {"a whole number", 274, "6"},
      {"an absent whole number", 37385, std::nullopt},
      {"a date", 306, "2004.05.06.12.34.56"},
      {"a date cut at its first space, its dot dropped", 36867, "2004.05.06"},
      {"a date beginning with a space", 36868, std::nullopt},
      {"an exposure time", 33434, "1/250"},
      {"a fraction", 33437, "2.8"},
      {"a whole fraction loses its dot", 37386, "50"},
      {"six decimals", 41988, "0.333333"},
      {"a fraction over nothing", 37381, std::nullopt},
      {"a tag that is no item", 256, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string text = "stale";
    const bool found =
        ExifItemText(ExifPhotograph().data(), ExifPhotograph().size(), c.code, &text);
    EXPECT_EQ(found, c.text.has_value()) << c.edge;
    EXPECT_EQ(text, c.text.value_or("")) << c.edge;
  }
}

TEST(ExifItems, DatesShorterThanADateAndBytesWithoutExifGiveNothing) {
  const Bytes shortDate = JpegWithExif({{306, 2, 11, ExifAscii("2004:05:06")}});
  std::string text;
  EXPECT_FALSE(ExifItemText(shortDate.data(), shortDate.size(), 306, &text));
  Bytes notJpeg = ExifPhotograph();
  notJpeg[1] = 0xD9;
  EXPECT_FALSE(ExifItemText(notJpeg.data(), notJpeg.size(), 274, &text)) << "no start marker";
  Bytes cut(ExifPhotograph().begin(), ExifPhotograph().begin() + 20);
  EXPECT_FALSE(ExifItemText(cut.data(), cut.size(), 274, &text)) << "the segment runs past the end";
  EXPECT_FALSE(ExifItemText(nullptr, 0, 274, &text));
}

}  // namespace
}  // namespace norvane::automation
