/*
 * Checks ExifItemText on small JPEG byte strings built in memory. One shared photograph holds
 * usable and unusable items of the different forms, and a table of codes is run over it. A second
 * test covers a date that is too short and bytes in which no EXIF data can be found.
 */
#include "Client/Program/Source/automation/ExifItems.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/ExifTestSupport.h"

namespace norvane::automation {
namespace {

// The markers of a JPEG file around its EXIF segment: the start of the
// image, APP0 and the end of the image.
exif_test::Bytes JpegWithExif(const std::vector<exif_test::ExifEntry>& entries) {
  // The EXIF segment goes in after the first two bytes, ahead of APP0, whose length of 4 counts
  // itself and "JF".
  return exif_test::WithExifSegment({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xD9}, entries);
}

// Built once and shared, so a test that needs other bytes changes a copy. The tags are not in
// ascending order (272 comes last), so the cases hold only if the look-up does not depend on
// sorted entries.
const exif_test::Bytes& ExifPhotograph() {
  static const exif_test::Bytes bytes = JpegWithExif({
      {271, 2, 4, exif_test::ExifAscii("Abc")},
      {274, 3, 1, exif_test::ExifShort(6)},
      {306, 2, 20, exif_test::ExifAscii("2004:05:06 12:34:56")},
      {36867, 2, 20, exif_test::ExifAscii("2004:05:06         ")},
      {36868, 2, 20, exif_test::ExifAscii(" 004:05:06 12:34:56")},
      {33434, 5, 1, exif_test::ExifRational(1, 250)},
      {33437, 5, 1, exif_test::ExifRational(28, 10)},
      {37386, 5, 1, exif_test::ExifRational(50, 1)},
      {41988, 5, 1, exif_test::ExifRational(1, 3)},
      {37381, 5, 1, exif_test::ExifRational(3, 0)},
      {272, 2, 9, exif_test::ExifAscii("2004:05:")},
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
    // Shows whether a call that finds nothing still clears its output.
    std::string text = "stale";
    const bool found =
        ExifItemText(ExifPhotograph().data(), ExifPhotograph().size(), c.code, &text);
    EXPECT_EQ(found, c.text.has_value()) << c.edge;
    EXPECT_EQ(text, c.text.value_or("")) << c.edge;
  }
}

TEST(ExifItems, DatesShorterThanADateAndBytesWithoutExifGiveNothing) {
  // Ten characters and a closing zero: the item is present but below the 19 a date needs.
  const exif_test::Bytes shortDate =
      JpegWithExif({{306, 2, 11, exif_test::ExifAscii("2004:05:06")}});
  std::string text;
  EXPECT_FALSE(ExifItemText(shortDate.data(), shortDate.size(), 306, &text));
  exif_test::Bytes notJpeg = ExifPhotograph();
  notJpeg[1] = 0xD9;
  EXPECT_FALSE(ExifItemText(notJpeg.data(), notJpeg.size(), 274, &text)) << "no start marker";
  // Two bytes of start marker, ten of segment header and the eight-byte TIFF header: the cut falls
  // just before the directory.
  exif_test::Bytes cut(ExifPhotograph().begin(), ExifPhotograph().begin() + 20);
  EXPECT_FALSE(ExifItemText(cut.data(), cut.size(), 274, &text)) << "the segment runs past the end";
  EXPECT_FALSE(ExifItemText(nullptr, 0, 274, &text));
}

}  // namespace
}  // namespace norvane::automation
