#include "Client/Program/Source/program/DesignerCustomising.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/FormatLoading.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/frame/toolbar/FormatSetMaker.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"
#include "Client/Program/Source/ui/FormatShortcutMaps.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using designer::Customised;
using designer::EditMode;
using designer::FormatEditor;

constexpr std::uint16_t kKeyboardCommand = 40084;
constexpr std::uint16_t kPrintCommand = 1179;
constexpr std::uint16_t kCommandSave = 1152;

std::vector<std::uint8_t> storedList(std::initializer_list<std::uint16_t> commands, int level) {
  ToolbarItemList list;
  for (const std::uint16_t command : commands) {
    ToolbarItem item;
    item.key = level * kLevelKeySpan + command;
    item.setCommand(command);
    list.items().push_back(item);
  }
  std::vector<std::uint8_t> bytes;
  WriteStoredToolbarList(list, &bytes);
  return bytes;
}

// A format file whose viewing toolbar adds Keyboard... at its level, a layout of
// it whose own viewing toolbar adds Print, read with the frame's sets and
// the toolkit's maps installed, and an editor on the layout.
class DesignerCustomisingTest : public testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallFormatSetMaker();
    InstallFormatShortcutMaps();
    fileLists_[0] = storedList({kKeyboardCommand}, kSetLevelDatabase);
    file_.reset(formats::FormatFile::create());
    const std::string names("\0title", 7);
    const std::uint8_t attributes[] = {0x80, 0x80};
    const std::vector<std::uint8_t> fileBlob = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 2,
                          reinterpret_cast<const std::uint8_t*>(names.data()),
                          static_cast<std::uint16_t>(names.size()));
      formats::WriteCustomisationItems(w, {}, fileLists_);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fileBlob.data(), fileBlob.size(), file_.get()),
              kStatusOk);
    formats::StoredToolbarBytes own;
    own[0] = storedList({kPrintCommand}, kSetLevelFormat);
    format_.reset(formats::Format::create(file_.get(), u"Short"));
    const std::vector<std::uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
      WriteClientLayoutHeaderItem(w, ClientLayoutHeaderRef{40, 6});
      const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
      w->put8(format_blob::kLayoutItemEndTag);
      w->endItem(start);
      formats::WriteCustomisationItems(w, {}, own);
    });
    ASSERT_EQ(formats::ReadFormatBlob(format_.get(), blob.data(), blob.size()), kStatusOk);
    editor_ = std::make_unique<FormatEditor>();
    editor_->formatFile = file_.get();
    file_->addRef();
    designer::SetUpEditor(editor_.get(), format_.get(), EditMode::kEdit, false);
    ASSERT_NE(editor_->toolbarSets.set(ToolbarSetKind::kViewingToolbar), nullptr);
  }
  void TearDown() override {
    editor_.reset();
    format_.reset();
    file_.reset();
  }
  // A dialog that shows the level and, with a command, adds it there.
  static CustomiseChainDialog adding(int level, std::uint16_t command) {
    return [level, command](CustomiseChain* chain) {
      CustomiseEditor editor;
      editor.chain() = *chain;
      if (!editor.showLevel(level)) return false;
      if (command != 0) editor.add(command);
      editor.storeLevel();
      *chain = editor.chain();
      return true;
    };
  }
  static std::vector<std::uint16_t> effectiveCommands(ToolbarSet* set) {
    std::vector<std::uint16_t> commands;
    for (const ToolbarItem& item : set->effectiveList().items())
      commands.push_back(CanonicalCommand(item.command()));
    return commands;
  }

  formats::StoredToolbarBytes fileLists_;
  formats_test::FileRef file_;
  formats_test::FormatRef format_;
  std::unique_ptr<FormatEditor> editor_;
};

// The dialog sees the format's level above the file's: cancelled it
// changes nothing; confirmed unchanged it reports so (no close question);
// a button added at the format's level goes into the editor's list, which
// the save writes.
TEST_F(DesignerCustomisingTest, TheFormatsLevelTakesAConfirmedChangeAndOnlyThen) {
  ToolbarSet* set = editor_->toolbarSets.set(ToolbarSetKind::kViewingToolbar);
  const std::vector<std::uint16_t> shown = effectiveCommands(set);
  EXPECT_NE(std::find(shown.begin(), shown.end(), kKeyboardCommand), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), kPrintCommand), shown.end());
  const std::vector<std::uint8_t> was = editor_->customisation[0];

  EXPECT_EQ(CustomiseFormatSet(editor_.get(), ToolbarSetKind::kViewingToolbar,
                               [](CustomiseChain* chain) {
                                 MarkLevelModified(chain, kSetLevelFormat);
                                 return false;
                               }),
            Customised::kCancelled);
  EXPECT_EQ(CustomiseFormatSet(editor_.get(), ToolbarSetKind::kViewingToolbar,
                               adding(kSetLevelFormat, 0)),
            Customised::kUnchanged);
  EXPECT_EQ(editor_->customisation[0], was);

  EXPECT_EQ(CustomiseFormatSet(editor_.get(), ToolbarSetKind::kViewingToolbar,
                               adding(kSetLevelFormat, kCommandSave)),
            Customised::kChanged);
  EXPECT_NE(editor_->customisation[0], was);
  const std::vector<std::uint16_t> now = effectiveCommands(set);
  EXPECT_NE(std::find(now.begin(), now.end(), kCommandSave), now.end());
  // The other kinds and the file are left alone.
  EXPECT_TRUE(editor_->customisation[1].empty());
  EXPECT_FALSE(editor_->fileCustomised[0]);
  EXPECT_EQ(file_->customisationBytes()[0], fileLists_[0]);
}

// A change at the file's level waits in the editor for the save that builds
// a new format file; the live file's set keeps its list meanwhile, and the
// dialog opened again shows the waiting list.
TEST_F(DesignerCustomisingTest, AChangeAtTheFilesLevelWaitsForTheSave) {
  ASSERT_EQ(CustomiseFormatSet(editor_.get(), ToolbarSetKind::kViewingToolbar,
                               adding(kSetLevelDatabase, kCommandSave)),
            Customised::kChanged);
  EXPECT_TRUE(editor_->fileCustomised[0]);
  EXPECT_FALSE(editor_->fileCustomisation[0].empty());
  EXPECT_EQ(file_->customisationBytes()[0], fileLists_[0]);
  EXPECT_TRUE(editor_->customisation[1].empty());

  std::vector<std::uint16_t> seen;
  EXPECT_EQ(CustomiseFormatSet(editor_.get(), ToolbarSetKind::kViewingToolbar,
                               [&seen](CustomiseChain* chain) {
                                 const int slot = SlotOfLevel(*chain, kSetLevelDatabase);
                                 for (const ToolbarItem& item : chain->slot[slot].effective.items())
                                   seen.push_back(CanonicalCommand(item.command()));
                                 return true;
                               }),
            Customised::kUnchanged);
  EXPECT_NE(std::find(seen.begin(), seen.end(), kCommandSave), seen.end());
}

// Shortcuts: a definition added at the format's level becomes the editor's
// records and its map's; one at the file's level waits for the save; a
// cancelled editor changes nothing and leaves no edit list behind.
TEST_F(DesignerCustomisingTest, ShortcutsOfTheFormatAndTheFileGoToTheEditor) {
  ASSERT_NE(editor_->keyboardMap.map(), nullptr);
  const auto adding = [](int kind, std::uint16_t key) {
    return [kind, key] {
      ShortcutEdit edit;
      edit.entry.modifiers = kFVirtKey | kFControl;
      edit.entry.key = key;
      edit.entry.command = kPrintCommand;
      edit.entry.kind = kind;
      edit.entry.contexts = 0x6;
      edit.canonical = kPrintCommand;
      ShortcutEditList().push_back(edit);
      return true;
    };
  };
  EXPECT_EQ(CustomiseFormatShortcuts(editor_.get(), [] { return true; }), Customised::kUnchanged);
  EXPECT_EQ(CustomiseFormatShortcuts(editor_.get(),
                                     [] {
                                       ShortcutEditList().clear();
                                       return false;
                                     }),
            Customised::kCancelled);
  EXPECT_TRUE(ShortcutEditList().empty());
  EXPECT_TRUE(editor_->keyboard.empty());

  EXPECT_EQ(CustomiseFormatShortcuts(editor_.get(), adding(kMapFormat, 'J')), Customised::kChanged);
  EXPECT_FALSE(editor_->keyboard.empty());
  EXPECT_FALSE(editor_->fileKeyboardEdited);
  bool found = false;
  for (const ShortcutEntry& entry : editor_->keyboardMap.map()->effective().entries)
    found = found || (entry.key == 'J' && entry.command == kPrintCommand);
  EXPECT_TRUE(found);

  EXPECT_EQ(CustomiseFormatShortcuts(editor_.get(), adding(kMapDatabase, 'K')),
            Customised::kChanged);
  EXPECT_TRUE(editor_->fileKeyboardEdited);
  EXPECT_FALSE(editor_->fileKeyboard.empty());
  EXPECT_TRUE(file_->keyboardBytes().empty());
  EXPECT_TRUE(ShortcutEditList().empty());
}

// A new format made from the layout takes none of the layout's own lists
// or shortcuts: its toolbar shows what the format file defines, with the
// file's Keyboard... and without the layout's Print.
TEST_F(DesignerCustomisingTest, ANewFormatShowsTheFilesToolbarsAndNotItsTemplates) {
  FormatEditor fresh;
  fresh.formatFile = file_.get();
  file_->addRef();
  designer::SetUpEditor(&fresh, format_.get(), EditMode::kNewFormat, true);
  EXPECT_TRUE(fresh.customisation[0].empty());
  EXPECT_TRUE(fresh.keyboard.empty());
  ToolbarSet* set = fresh.toolbarSets.set(ToolbarSetKind::kViewingToolbar);
  ASSERT_NE(set, nullptr);
  const std::vector<std::uint16_t> shown = effectiveCommands(set);
  EXPECT_NE(std::find(shown.begin(), shown.end(), kKeyboardCommand), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), kPrintCommand), shown.end());
  // The layout it came from keeps Print.
  const std::vector<std::uint16_t> layoutShows =
      effectiveCommands(editor_->toolbarSets.set(ToolbarSetKind::kViewingToolbar));
  EXPECT_NE(std::find(layoutShows.begin(), layoutShows.end(), kPrintCommand), layoutShows.end());
}

// The designer windows answer the frame's toolbar query with the frame's
// designer set.
TEST_F(DesignerCustomisingTest, TheDesignersToolbarSetIsTheFramesDesignerSet) {
  designer::DesignerParts* before = designer::InstallDesignerParts(nullptr);
  EXPECT_EQ(designer::Parts().designerToolbarSet(), nullptr);
  InstallDesignerCustomising();
  EXPECT_EQ(designer::Parts().designerToolbarSet(), &DesignerToolbarSet());
  designer::InstallDesignerParts(before);
}

}  // namespace
}  // namespace norvane
