/*
 * These tests run ReadDialogTemplate on a dialog taken from embedded resources. The first compares
 * the header, font and both items with known values; the second derives damaged and unsupported
 * inputs from the same bytes and expects a distinct error for each kind.
 */
#include "Platform/core/DialogTemplate.h"

#include <gtest/gtest.h>

#include <string>

extern "C" const unsigned char norvane_resources_fixture_begin[];
extern "C" const unsigned char norvane_resources_fixture_end[];

namespace norvane {
namespace {

std::string FixtureDialog() {
  const ResourceData& data =
      EmbeddedResources(norvane_resources_fixture_begin, norvane_resources_fixture_end);
  // The result is a copy, so a test can cut or patch it without touching the embedded bytes.
  return std::string(data.find(kResourceDialog, 10233)->bytes);
}

TEST(DialogTemplate, ReadsTheHeaderAndEveryItem) {
  DialogTemplate dialog;
  ASSERT_EQ(ReadDialogTemplate(FixtureDialog(), &dialog), kPlatformOk);
  EXPECT_FALSE(dialog.extended);
  EXPECT_EQ(dialog.style, 0x80C800C8u);
  EXPECT_EQ(dialog.title, u"Appearance \u00BD");
  EXPECT_TRUE(dialog.hasFont);
  EXPECT_EQ(dialog.pointSize, 8);
  EXPECT_EQ(dialog.face, u"MS Shell Dlg");
  EXPECT_EQ(dialog.x, 10);
  EXPECT_EQ(dialog.cy, 40);
  ASSERT_EQ(dialog.items.size(), 2u);
  EXPECT_EQ(dialog.items[0].id, 31u);
  // The two items cover both ways of giving a class: by number here, by name for the second.
  EXPECT_EQ(dialog.items[0].windowClass.number, 0x82);
  EXPECT_EQ(dialog.items[0].title.name, u"Hi");
  EXPECT_EQ(dialog.items[1].id, 1432u);
  EXPECT_TRUE(dialog.items[1].windowClass.matches(ResourceId(u"QorvBar")));
  EXPECT_EQ(dialog.items[1].cy, 12);
}

TEST(DialogTemplate, RefusesEveryCutAndAnUnknownForm) {
  // The longest prefix tried is three bytes short of the whole.
  const std::string whole = FixtureDialog();
  // The last item's padding is all the template may lose.
  for (std::size_t size = 0; size + 2 < whole.size(); ++size) {
    DialogTemplate dialog;
    EXPECT_EQ(ReadDialogTemplate(whole.substr(0, size), &dialog), kPlatformDamaged) << size;
  }
  std::string unknown = whole;
  // Byte 1 is already 0, from the style 0x80C800C8 stored low byte first, so the template now
  // begins with the words 2 and 0xFFFF.
  unknown[0] = 2;
  unknown[2] = unknown[3] = '\xFF';
  DialogTemplate dialog;
  EXPECT_EQ(ReadDialogTemplate(unknown, &dialog), kPlatformBadArgument);
}

}  // namespace
}  // namespace norvane
