/*
 * Checks that format files and layouts get keyboard maps chained below the program's map when the
 * maker is installed, and keep just their bytes when it is not. The fixture installs the maker
 * before a test and removes it afterwards. The blobs are built by hand: a file with one shortcut
 * and a layout with two, each with its own command number, so a map's effective commands show
 * which maps it inherits from.
 */
#include "Client/Program/Source/ui/FormatShortcutMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane {
namespace {

using namespace blob_test;
using formats_test::FileRef;
using formats_test::FormatRef;

// One command shortcut record: Ctrl + key runs command, in context 1.
Bytes shortcut(uint16_t key, uint16_t command) {
  // The leading length counts itself: 2 bytes of length, 4 of type, context and flags, 2 of key
  // and 2 of command make 10.
  return cat({le16(10), {'K', 0x01, 0x00, kFVirtKey | kFControl}, le16(key), le16(command)});
}

// The explicit length keeps the zeros that end the two names; without it the string would stop
// after "ID".
const std::string kNames{"ID\0Name\0", 8};
const Bytes kFileShortcuts = shortcut('Q', 1201);
const Bytes kLayoutShortcuts = cat({shortcut('W', 1202), shortcut('E', 1203)});

Bytes fileBlob() {
  return cat({item('e', cat({le16(-1),
                             le16(0),
                             le16(2),
                             le16(int(kNames.size())),
                             {0x80, 0x80},
                             Bytes(kNames.begin(), kNames.end())})),
              item('K', kFileShortcuts)});
}
Bytes layoutBlob() {
  return cat({item('H', cat({le16(60), le16(1), le16(0), le16(0), le16(0), le16(0), le16(0),
                             le16(0), le32(0)})),
              item('I', {0}), item('K', kLayoutShortcuts)});
}

// Sorted so that the tests compare which commands are in effect, whatever order the map lists them
// in.
std::vector<uint16_t> commands(KeyboardMap* map) {
  std::vector<uint16_t> found;
  for (const ShortcutEntry& entry : map->effective().entries) found.push_back(entry.command);
  std::sort(found.begin(), found.end());
  return found;
}

class FormatShortcutMaps : public ::testing::Test {
 protected:
  void SetUp() override { InstallFormatShortcutMaps(); }
  void TearDown() override { RemoveFormatShortcutMaps(); }
};

TEST_F(FormatShortcutMaps, AFileAndItsLayoutLoadTheirRecordsIntoMapsBelowTheProgramsMap) {
  // Declared outside the inner block, so it outlives the file map that points to it as its parent.
  FixedKeyboardMap program(nullptr, kMapWorkspace);
  program.load(shortcut('R', 1200), 1);
  {
    FileRef file(formats::FormatFile::create());
    const Bytes fileBytes = fileBlob();
    ASSERT_EQ(formats::ReadFormatFileBlob(fileBytes.data(), fileBytes.size(), file.get()),
              kStatusOk);
    KeyboardMap* fileMap = file->keyboardMap();
    ASSERT_NE(fileMap, nullptr);
    EXPECT_EQ(fileMap->kind(), kMapDatabase);
    EXPECT_EQ(fileMap->parent(), &program);
    EXPECT_EQ(fileMap->records(), kFileShortcuts);
    // 1200 is inherited from the program's map and 1201 is the file's own.
    EXPECT_EQ(commands(fileMap), (std::vector<uint16_t>{1200, 1201}));

    FormatRef layout(formats::Format::create(file.get(), u"Card"));
    const Bytes layoutBytes = layoutBlob();
    ASSERT_EQ(formats::ReadFormatBlob(layout.get(), layoutBytes.data(), layoutBytes.size()),
              kStatusOk);
    KeyboardMap* layoutMap = layout->keyboardMap();
    ASSERT_NE(layoutMap, nullptr);
    EXPECT_EQ(layoutMap->kind(), kMapFormat);
    EXPECT_EQ(layoutMap->parent(), fileMap);
    EXPECT_EQ(commands(layoutMap), (std::vector<uint16_t>{1200, 1201, 1202, 1203}));

    // The records go back as they were read.
    Bytes written(formats::WriteFormatBlob(*layout, nullptr, 0));
    // The call above, with no buffer, gave the size that this second call fills.
    formats::WriteFormatBlob(*layout, written.data(), written.size());
    FormatRef again(formats::Format::create(file.get(), u"Card"));
    ASSERT_EQ(formats::ReadFormatBlob(again.get(), written.data(), written.size()), kStatusOk);
    EXPECT_EQ(again->keyboardBytes(), kLayoutShortcuts);
    EXPECT_EQ(again->keyboardMap()->records(), kLayoutShortcuts);
  }
  // Each map went with its object.
  EXPECT_EQ(FindKeyboardMapOfKind(kMapFormat), nullptr);
  // This is why the objects lived in an inner block: their references have to be gone before the
  // lookup.
  EXPECT_EQ(FindKeyboardMapOfKind(kMapDatabase), nullptr);
}

TEST_F(FormatShortcutMaps, WithoutTheMakerAFileKeepsItsRecordsAndHasNoMap) {
  // Undoes SetUp; TearDown then removes the maker once more, which just stores null again.
  RemoveFormatShortcutMaps();
  FileRef file(formats::FormatFile::create());
  const Bytes bytes = fileBlob();
  ASSERT_EQ(formats::ReadFormatFileBlob(bytes.data(), bytes.size(), file.get()), kStatusOk);
  EXPECT_EQ(file->keyboardMap(), nullptr);
  EXPECT_EQ(file->keyboardBytes(), kFileShortcuts);
}

}  // namespace
}  // namespace norvane
