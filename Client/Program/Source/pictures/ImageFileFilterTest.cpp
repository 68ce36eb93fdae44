/*
 * Checks the filter text against the installed strings, against a small table with gaps and odd
 * entries, and through the getter that keeps it. NULs are turned into bars so that whole filters
 * can be compared as plain literals. The last test depends on its order of steps, because the kept
 * filter takes the PNG setting at the first call.
 */
#include "Client/Program/Source/pictures/ImageFileFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/Program/Source/pictures/PdfFiles.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"

namespace norvane {
namespace {

// The filter's NULs written as '|'.
std::string Bars(std::string text) {
  for (char& c : text) {
    if (c == '\0') c = '|';
  }
  return text;
}

TEST(ImageFileFilter, ListsTheReadableFormatsPngAndPdfOnlyWhenAsked) {
  uitest::LibraryStrings strings;
  // The two bars at the end are the NUL of the last entry's patterns and the extra one that closes
  // the filter.
  EXPECT_EQ(Bars(BuildImageFileFilter(true, false)),
            "Image Files|*.bmp;*.dib;*.jpg;*.jpeg;*.png;*.gif;*.tif;*.tiff;*.pcd;"
            "DiddleBugDB.pdb|"
            "Windows Bitmap Files|*.bmp;*.dib|JPEG Files|*.jpg;*.jpeg|PNG Files|*.png|"
            "GIF files|*.gif|TIFF Files|*.tif;*.tiff|Kodak PhotoCD Files|*.pcd|"
            "DiddleBug Files|DiddleBugDB.pdb||");
  EXPECT_EQ(Bars(BuildImageFileFilter(false, false)),
            "Image Files|*.bmp;*.dib;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.pcd;DiddleBugDB.pdb|"
            "Windows Bitmap Files|*.bmp;*.dib|JPEG Files|*.jpg;*.jpeg|"
            "GIF files|*.gif|TIFF Files|*.tif;*.tiff|Kodak PhotoCD Files|*.pcd|"
            "DiddleBug Files|DiddleBugDB.pdb||");
  // PDF stands between TIFF and PhotoCD because the entries follow the order of the string ids.
  EXPECT_EQ(Bars(BuildImageFileFilter(false, true)),
            "Image Files|*.bmp;*.dib;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.pdf;*.pcd;"
            "DiddleBugDB.pdb|"
            "Windows Bitmap Files|*.bmp;*.dib|JPEG Files|*.jpg;*.jpeg|"
            "GIF files|*.gif|TIFF Files|*.tif;*.tiff|PDF (Adobe Acrobat) files|*.pdf|"
            "Kodak PhotoCD Files|*.pcd|DiddleBug Files|DiddleBugDB.pdb||");
  const std::u16string wide = BuildImageFileFilterW(true, true);
  const std::string narrow = BuildImageFileFilter(true, true);
  // Widening each char by itself is enough here, as the expected texts are plain ASCII.
  EXPECT_EQ(wide, std::u16string(narrow.begin(), narrow.end()));
}

TEST(ImageFileFilter, StringsWithoutABarArePassedOverAndTheFirstMissingOneEnds) {
  // 26303 has no bar and is skipped, 26304 is left out because png is false, and the text after
  // the second bar of 26305 is dropped. 26306 has no string, so the loop ends there and reaches
  // neither 26307 nor 26310.
  uitest::StringTable strings({{26301, "All"},
                               {26302, "One|*.a"},
                               {26303, "no bar"},
                               {26304, "Png|*.png"},
                               {26305, "Two|*.b;*.c|extra|"},
                               {26307, "Pdf|*.pdf"},
                               {26310, "Later|*.z"}});
  EXPECT_EQ(Bars(BuildImageFileFilter(false, false)), "All|*.a;*.b;*.c|One|*.a|Two|*.b;*.c||");
}

// A filter's texts up to its closing empty one, NULs written as '|'.
std::string WholeFilter(const char* filter) {
  std::string text;
  // Each step passes one text and its NUL; an empty text ends the walk. The closing NUL gets no
  // bar, so a comparison with Bars has to add one.
  while (*filter != '\0') {
    text += filter;
    text += '|';
    filter += std::strlen(filter) + 1;
  }
  return text;
}

TEST(ImageFileFilter, TheKeptFilterFollowsThePngSettingAndHasBmpAsItsDefaultExtension) {
  uitest::LibraryStrings strings;
  ASSERT_EQ(WritePrivateProfileInt("Test", "PNG", 0, nullptr), 1);
  const char* filter = nullptr;
  const char* extension = nullptr;
  EXPECT_EQ(GetImageFileFilter(&filter, &extension), 1);
  // Changed back after the filter was built: what follows still expects a filter without PNG.
  ASSERT_EQ(WritePrivateProfileInt("Test", "PNG", 1, nullptr), 1);
  EXPECT_STREQ(extension, "bmp");
  ASSERT_NE(filter, nullptr);
  // PDF as the reader's library was found then (an earlier test of the
  // same process may have named one).
  EXPECT_EQ(WholeFilter(filter) + "|",
            Bars(BuildImageFileFilter(false, PdfReaderAvailable() != 0)));
  const char* again = nullptr;
  GetImageFileFilter(&again, nullptr);
  // The same pointer again shows that the second call built nothing new.
  EXPECT_EQ(again, filter);
  const char16_t* wide = nullptr;
  const char16_t* wideExtension = nullptr;
  EXPECT_EQ(GetImageFileFilterW(&wide, &wideExtension), 1);
  EXPECT_EQ(std::u16string(wideExtension), u"bmp");
  // The conversion stops at the first NUL, so only the name of the first entry is compared.
  EXPECT_EQ(std::u16string(wide), u"Image Files");
}

}  // namespace
}  // namespace norvane
