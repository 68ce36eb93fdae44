/*
 * Checks the toolbar and Special-menu sets that format files and layouts get while the maker is
 * installed. The tests put together small blobs by hand, read them into real file and layout
 * objects, and look at the sets' parents, own lists and effective lists, or at the bytes written
 * back. The fixture installs the maker before each test body, because a file read without it has
 * no sets. The sets in force and the frame toolbar's list are global, so a test that changes them
 * must clear them again.
 */
#include "Client/Program/Source/frame/toolbar/FormatSetMaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane {
namespace {

using namespace blob_test;
using formats_test::FileRef;
using formats_test::FormatRef;
using toolbar_test::Item;
using toolbar_test::List;

// The length is given because the names are separated by zero bytes: built from the literal alone,
// the string would stop after "ID". Two letters, a zero, four letters and a zero make 8.
const std::string kNames{"ID\0Name\0", 8};

// Uses the program's own writer, so the test blobs hold lists in the form that the sets read back.
Bytes stored(const ToolbarItemList& list) {
  std::vector<std::uint8_t> bytes;
  WriteStoredToolbarList(list, &bytes);
  return Bytes(bytes.begin(), bytes.end());
}

// The length written before the names is taken from kNames, so the two stay in step when the names
// change.
Bytes fieldTable() {
  return item('e', cat({le16(-1),
                        le16(0),
                        le16(2),
                        le16(int(kNames.size())),
                        {0x80, 0x80},
                        Bytes(kNames.begin(), kNames.end())}));
}
// Holds no 'T' item: a layout read from this alone has empty lists of its own, and tests that need
// one append it.
Bytes layoutHeader() {
  return cat({item('H', cat({le16(60), le16(1), le16(0), le16(0), le16(0), le16(0), le16(0),
                             le16(0), le32(0)})),
              item('I', {0})});
}

// Commands no built-in list holds: the format file's own on the viewing
// toolbar ('U') and on the editing Special menu ('e'), the layout's own on
// the viewing toolbar.
const ToolbarItemList kFileViewing = List({Item(kSetLevelDatabase * kLevelKeySpan, 8902, 4)});
const ToolbarItemList kFileEditingMenu = List({Item(kSetLevelDatabase * kLevelKeySpan, 40074)});
// The key lies in the layout level's range (level 4) and the file's keys in that of level 3, so
// this entry stands beside the file's 8902 in the layout's effective list instead of sharing its
// key.
const ToolbarItemList kLayoutViewing = List({Item(kSetLevelFormat * kLevelKeySpan, 40098, 18)});

// A 'T' item is one letter for the kind of set, followed by the stored list. Only two of the four
// kinds get one here, which leaves the other two sets with empty lists of their own.
Bytes fileBlob() {
  return cat({fieldTable(), item('T', cat({{'U'}, stored(kFileViewing)})),
              item('T', cat({{'e'}, stored(kFileEditingMenu)}))});
}

template <class Object>
Bytes written(const Object& object, size_t (*write)(const Object&, uint8_t*, size_t)) {
  // The first call, without a buffer, only asks for the size; the second fills a buffer of exactly
  // that size.
  Bytes out(write(object, nullptr, 0));
  write(object, out.data(), out.size());
  return out;
}

// Looks through the effective list, so entries from the levels below count too, while hidden ones
// do not.
bool holdsCommand(ToolbarSet* set, std::uint16_t command) {
  for (const ToolbarItem& entry : set->effectiveList().items())
    if (entry.shown && entry.command() == command) return true;
  return false;
}

class FormatSetMakerTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFormatSetMaker(); }
  // Runs after the test body has released its files and layouts. A body may have removed the maker
  // already; this then just installs null again.
  void TearDown() override { RemoveFormatSetMaker(); }

  // Uses EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so needs a void
  // function.
  static FileRef readFile(const Bytes& bytes) {
    FileRef file(formats::FormatFile::create());
    EXPECT_EQ(formats::ReadFormatFileBlob(bytes.data(), bytes.size(), file.get()), kStatusOk);
    return file;
  }
  static FormatRef readLayout(formats::FormatFile* file, const Bytes& bytes) {
    FormatRef layout(formats::Format::create(file, u"Card"));
    EXPECT_EQ(formats::ReadFormatBlob(layout.get(), bytes.data(), bytes.size()), kStatusOk);
    return layout;
  }
};

// Follows the chain for each kind: the layout's set stands on the file's, and the file's on the
// workspace set of the matching mode.
TEST_F(FormatSetMakerTest, AFileAndItsLayoutHoldFourSetsEachBelowTheLevelUnderIt) {
  const Bytes fileBytes = fileBlob();
  FileRef file = readFile(fileBytes);
  FormatRef layout = readLayout(
      file.get(), cat({layoutHeader(), item('T', cat({{'U'}, stored(kLayoutViewing)}))}));

  struct KindCase {
    ToolbarSetKind kind;
    int mode;
    bool macroMenu;
  };
  const KindCase kinds[] = {{ToolbarSetKind::kViewingToolbar, kSetModeViewing, false},
                            {ToolbarSetKind::kEditingToolbar, kSetModeEditing, false},
                            {ToolbarSetKind::kViewingMacroMenu, kSetModeViewing, true},
                            {ToolbarSetKind::kEditingMacroMenu, kSetModeEditing, true}};
  for (const KindCase& c : kinds) {
    ToolbarSet* fileSet = file->toolbarSet(c.kind);
    ToolbarSet* layoutSet = layout->toolbarSet(c.kind);
    ASSERT_NE(fileSet, nullptr);
    ASSERT_NE(layoutSet, nullptr);
    EXPECT_EQ(fileSet->level(), kSetLevelDatabase);
    EXPECT_EQ(fileSet->parent(), &StandardToolbarSets(c.mode, c.macroMenu)->workspace);
    EXPECT_EQ(fileSet->isMacroMenu(), c.macroMenu);
    EXPECT_EQ(layoutSet->level(), kSetLevelFormat);
    EXPECT_EQ(layoutSet->parent(), fileSet);
    // The maker picks a mode only for a set without a parent, so a layout's mode has to reach it
    // through the file's set.
    EXPECT_EQ(layoutSet->mode(), c.mode);
  }
  // Each level's own list comes from its 'T' list and shows above the
  // levels below.
  ToolbarSet* viewing = layout->toolbarSet(ToolbarSetKind::kViewingToolbar);
  EXPECT_TRUE(holdsCommand(viewing, 8902));
  EXPECT_TRUE(holdsCommand(viewing, 40098));
  // Entries show upwards only: what the layout adds must not appear in the file's list below it.
  EXPECT_FALSE(holdsCommand(file->toolbarSet(ToolbarSetKind::kViewingToolbar), 40098));
  EXPECT_TRUE(holdsCommand(layout->toolbarSet(ToolbarSetKind::kEditingMacroMenu), 40074));
  EXPECT_FALSE(holdsCommand(layout->toolbarSet(ToolbarSetKind::kViewingMacroMenu), 40074));
  EXPECT_TRUE(file->toolbarSet(ToolbarSetKind::kViewingMacroMenu)->ownList().empty());
}

// Covers both ways that a list reaches the written file: through a set that was given a new list,
// and as bytes that no set has changed.
TEST_F(FormatSetMakerTest, ANewListIsWhatTheFileWritesAndAnUntouchedOneIsWrittenAsRead) {
  const Bytes fileBytes = fileBlob();
  FileRef file = readFile(fileBytes);
  // Taken before any change, as the measure for both the edited file and the one read without a
  // maker.
  const Bytes asRead = written<formats::FormatFile>(*file, formats::WriteFormatFileBlob);
  // A set given a new list writes it back; one emptied leaves no 'T' list.
  const ToolbarItemList mine = List({Item(kSetLevelDatabase * kLevelKeySpan + 7, 510, 5)});
  // Setting the list makes the set write it into the file's stored bytes at once, so the file
  // needs no further call before it is written.
  file->toolbarSet(ToolbarSetKind::kEditingToolbar)->setOwnList(mine);
  file->toolbarSet(ToolbarSetKind::kEditingMacroMenu)->setOwnList(ToolbarItemList());
  const Bytes edited = written<formats::FormatFile>(*file, formats::WriteFormatFileBlob);
  EXPECT_NE(edited, asRead);

  FileRef again = readFile(edited);
  EXPECT_EQ(toolbar_test::Shown(again->toolbarSet(ToolbarSetKind::kEditingToolbar)->ownList()),
            toolbar_test::Shown(mine));
  EXPECT_TRUE(again->toolbarSet(ToolbarSetKind::kEditingMacroMenu)->ownList().empty());
  EXPECT_EQ(toolbar_test::Shown(again->toolbarSet(ToolbarSetKind::kViewingToolbar)->ownList()),
            toolbar_test::Shown(kFileViewing));
  // The untouched viewing list goes out byte for byte as it came in.
  RemoveFormatSetMaker();
  FileRef plain = readFile(fileBytes);
  EXPECT_EQ(plain->toolbarSet(ToolbarSetKind::kViewingToolbar), nullptr)
      << "without the maker a file has no sets";
  // asRead was written while sets existed, so equal bytes show that making the sets changes
  // nothing in what is written.
  EXPECT_EQ(written<formats::FormatFile>(*plain, formats::WriteFormatFileBlob), asRead);
}

// Layout sets hold plain pointers to the file's sets, so a second read must refill those sets in
// place and not replace them.
TEST_F(FormatSetMakerTest, ReadingAFileAgainKeepsItsSetsSoThatALayoutsParentsStay) {
  const Bytes fileBytes = fileBlob();
  FileRef file = readFile(fileBytes);
  ToolbarSet* before = file->toolbarSet(ToolbarSetKind::kViewingToolbar);
  // The layout has no list of its own, so its effective list shows directly what the file's set
  // holds after each read.
  FormatRef layout = readLayout(file.get(), layoutHeader());
  const ToolbarItemList other = List({Item(kSetLevelDatabase * kLevelKeySpan, 40139, 3)});
  const Bytes second = cat({fieldTable(), item('T', cat({{'U'}, stored(other)}))});
  ASSERT_EQ(formats::ReadFormatFileBlob(second.data(), second.size(), file.get()), kStatusOk);
  EXPECT_EQ(file->toolbarSet(ToolbarSetKind::kViewingToolbar), before);
  EXPECT_EQ(layout->toolbarSet(ToolbarSetKind::kViewingToolbar)->parent(), before);
  EXPECT_TRUE(holdsCommand(layout->toolbarSet(ToolbarSetKind::kViewingToolbar), 40139));
  // The second read replaces the file's list and does not merge with it, so the command of the
  // first read is gone.
  EXPECT_FALSE(holdsCommand(layout->toolbarSet(ToolbarSetKind::kViewingToolbar), 8902));
}

// The inner block releases the layout while its sets are in force, which takes the maker through
// its destroy step.
TEST_F(FormatSetMakerTest, ALayoutsSetsInForceGiveWayToTheirParentsWhenTheLayoutGoes) {
  const Bytes fileBytes = fileBlob();
  FileRef file = readFile(fileBytes);
  ToolbarSet* fileViewing = file->toolbarSet(ToolbarSetKind::kViewingToolbar);
  {
    FormatRef layout = readLayout(
        file.get(), cat({layoutHeader(), item('T', cat({{'U'}, stored(kLayoutViewing)}))}));
    ToolbarSet* viewing = layout->toolbarSet(ToolbarSetKind::kViewingToolbar);
    SetCurrentToolbarSet(viewing, nullptr);
    // Without a menu bar the set is put in force but no popup is built, so the test needs no
    // native menu.
    SetSpecialMenu(layout->toolbarSet(ToolbarSetKind::kViewingMacroMenu), nullptr, nullptr);
    ASSERT_EQ(CurrentToolbarSet(), viewing);
    // The toolbar holds the address of the set's list, not a copy, which is why a freed set must
    // be taken out of it.
    ASSERT_EQ(FrameToolbar().list(), &viewing->effectiveList());
  }
  // The toolbar shows no freed list: the format file's is in force.
  EXPECT_EQ(CurrentToolbarSet(), fileViewing);
  EXPECT_EQ(FrameToolbar().list(), &fileViewing->effectiveList());
  // Unlike the toolbar, the Special menu does not fall back to the parent's set; it is cleared.
  EXPECT_EQ(CurrentMacroMenuSet(), nullptr);
  // Otherwise the set in force and the toolbar's list would carry over into later tests.
  SetCurrentToolbarSets(nullptr, nullptr);
  FrameToolbar().setList(nullptr, 0);
}

}  // namespace
}  // namespace norvane
