/*
 * Runs the format commands on real record windows and layouts, with the message boxes and the
 * designer replaced by recorders. The fixture puts two sibling windows on one database and one
 * format file, and a test runs a command on one of them. It then reads the boxes noted, the
 * designer openings noted, the layouts the windows show and the window's deletedFormat. The box
 * recorder is kept in globals because the installed hooks are plain functions, so set-up empties
 * it and restores the OK answer before a test starts.
 */
#include "Client/Program/Source/windows/FormatDesignCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/seams/DesignerServices.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

// The boxes the commands showed, by their text, and the answer each gets.
std::vector<std::u16string> g_designBoxes;
// Returned at once by either box, so a test sets it before it runs the command.
int g_designAnswer = kIdOk;
// The narrow text is widened unit by unit, exactly as text() widens a loaded string, so the two
// compare equal without any decoding.
int DesignNotingBox(WindowHandle, std::uint32_t, const char* text, const char*, std::uint32_t) {
  g_designBoxes.push_back(std::u16string(text, text + std::char_traits<char>::length(text)));
  return g_designAnswer;
}
int DesignNotingBoxW(WindowHandle, std::uint32_t, const char16_t* text, const char16_t*,
                     std::uint32_t) {
  g_designBoxes.emplace_back(text);
  return g_designAnswer;
}

// What the designer was asked to open.
class NotingDesigner final : public DesignerServices {
 public:
  // Only notes the call and returns 0, so no designer window comes into being. The pointers are
  // stored without taking a use, so a test may follow them only while it holds the objects itself.
  WindowHandle openFormatEditor(std::uint32_t origin, formats::Format* format, FontSet* fontSet,
                                int mode, const PrintSpecification* printerSettings) override {
    opened.push_back({origin, format, fontSet, mode, printerSettings, false});
    return 0;
  }
  WindowHandle openNewFormatEditor(std::uint32_t origin, formats::Format* templateFormat,
                                   FontSet* fontSet) override {
    // A new format has no mode argument, so -1 fills the field and isNew tells this opening apart
    // from the other kind.
    opened.push_back({origin, templateFormat, fontSet, -1, nullptr, true});
    return 0;
  }
  struct Opening {
    std::uint32_t origin;
    formats::Format* format;
    FontSet* fontSet;
    int mode;
    const PrintSpecification* printerSettings;
    bool isNew;
  };
  std::vector<Opening> opened;
};

// Two record windows on one database and format file, both showing the
// format "Lending"; "Card" and the native format are loaded as well.
class FormatDesignCommands : public ::testing::Test, protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    InstallUiLanguageLoaders();
    InstallUiMessageBoxes(DesignNotingBox, DesignNotingBoxW);
    g_designBoxes.clear();
    g_designAnswer = kIdOk;
    // The file comes first because layout() creates its formats in it. It is created but never
    // opened on a server, so the formats are read from blobs built in memory.
    file_.reset(formats::FormatFile::create());
    ASSERT_TRUE(makeRecordWindow());
    other_ = PerWindow::create();
    ASSERT_NE(other_, nullptr);
    second_ = makeSiblingWindow(other_);
    ASSERT_NE(second_, 0u);
    database_ = new LFCB();
    // This use is the fixture's own, given back by safeRelease at the end of TearDown.
    database_->addRef();
    // The format with the empty name is the native one. Each of the three layouts carries one use
    // for the fixture, which TearDown releases.
    native_ = layout(u"", 0);
    card_ = layout(u"Card", 0);
    lending_ = layout(u"Lending", 0);
    for (PerWindow* w : {data, other_}) {
      w->setDatabase(database_);
      w->setFormatFile(file_.get());
      w->setFormat(lending_);
    }
    // Ring 1 is the ring of windows on the same database. Without the join the two windows would
    // share the database object but not the ring that changes are sent round.
    norvane::PerWindow::joinRings(second_, 1, window);
  }
  // The windows let go of their formats and file before they are destroyed, and the fixture's own
  // uses of formats, database and file go last.
  void TearDown() override {
    InstallUiMessageBoxes(nullptr, nullptr);
    for (PerWindow* w : {data, other_}) {
      w->setFormat(nullptr);
      // A plain field that holds a use of its format, so the use is given back by hand and the
      // pointer cleared before the window goes.
      if (w->previousFormat != nullptr) w->previousFormat->release();
      w->previousFormat = nullptr;
      w->setFormatFile(nullptr);
    }
    if (second_ != 0) DestroyWindow(second_);
    other_->release();
    destroyRecordWindow();
    for (formats::Format* f : {native_, card_, lending_}) {
      // Null when a test has already released the layout itself, as the one without a native
      // format does.
      if (f != nullptr) f->release();
    }
    LFCB::safeRelease(database_);
    file_.reset();
  }
  // A loaded layout of the file with one field and the layout flags.
  formats::Format* layout(const std::u16string& name, std::uint16_t flags) {
    formats_test::LayoutWriter writer(20, 4);
    // The flags go into the header before blob() is taken, since the format only learns them by
    // reading that blob.
    writer.header().layoutFlags = flags;
    writer.field(1, 0, 0, 10, 1);
    formats::Format* made = formats::Format::create(file_.get(), name);
    const auto blob = writer.blob();
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void. The caller gets the use that create() gave.
    EXPECT_EQ(formats::ReadFormatBlob(made, blob.data(), blob.size()), kStatusOk);
    return made;
  }
  // The window shows the layout instead.
  void show(PerWindow* w, formats::Format* shown) { w->setFormat(shown); }
  static std::u16string text(std::uint32_t id) {
    const std::string loaded = LoadUiText(id);
    return std::u16string(loaded.begin(), loaded.end());
  }

  formats_test::FileRef file_;
  PerWindow* other_ = nullptr;
  WindowHandle second_ = 0;
  LFCB* database_ = nullptr;
  formats::Format* native_ = nullptr;
  formats::Format* card_ = nullptr;
  formats::Format* lending_ = nullptr;
  NotingDesigner designer_;
  // Declared after designer_, so it is destroyed first and the seam never points at a designer
  // that is already gone. services_ and installed_ follow the same order.
  ScopedNeighbour<DesignerServices> installedDesigner_{&designer_};
  RecordWindowServicesImpl services_;
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
};

// Edit Format on a restricted format asks by the profile's rights and
// opens the designer in the mode the answer leaves; Duplicate asks nothing.
TEST_F(FormatDesignCommands, EditingARestrictedFormatAsksByTheRightsAndChoosesTheMode) {
  struct Row {
    const char* name;
    std::uint32_t command;
    std::uint16_t layoutFlags;
    std::uint32_t rights;
    int answer;
    std::uint32_t asked;  // 0: nothing asked
    int mode;             // -1: the designer not opened
  };
  // The answer depends on the layout flag and the rights together. Flag 0x80 with rights 0x2000 is
  // told 6201 and opens in mode 3, while the same flag with rights 0x0800 is told 6202 and opens
  // in mode 2. Cancelling that second box opens nothing, and duplicating under the same flag and
  // rights shows no box and opens in mode 1.
  const Row rows[] = {
      {"unrestricted", kCommandEditFormat, 0, formats::kAllRights, kIdOk, 0, kDesignEdit},
      {"restricted, with format rights", kCommandEditFormat, 0x80, 0x2000, kIdOk,
       kTextFormatNotAuthorised, kDesignSaveAsNew},
      {"restricted by hidden fields, with format rights", kCommandEditFormat, 0x100, 0x1000, kIdOk,
       kTextFormatNotAuthorised, kDesignSaveAsNew},
      {"restricted, without format rights", kCommandEditFormat, 0x80, 0x0800, kIdOk,
       kTextFormatsNotAuthorised, kDesignViewOnly},
      {"restricted and cancelled", kCommandEditFormat, 0x80, 0x0800, kIdCancel,
       kTextFormatsNotAuthorised, -1},
      {"duplicated", kCommandDuplicateFormat, 0x80, 0x0800, kIdOk, 0, kDesignDuplicate},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    formats::Format* restricted = layout(u"Stock", row.layoutFlags);
    show(data, restricted);
    // The rights are set on the file, not on the window or format, so they stay in force until the
    // next row replaces them or dropProfile() ends them after the loop.
    file_->applyProfileRights(1, row.rights, nullptr, 0);
    // The rows share one fixture, so both recorders are emptied to let the counts below speak for
    // this row alone.
    designer_.opened.clear();
    g_designBoxes.clear();
    g_designAnswer = row.answer;
    RunFormatCommand(data, row.command);
    if (row.asked == 0) {
      EXPECT_TRUE(g_designBoxes.empty());
    } else {
      ASSERT_EQ(g_designBoxes.size(), 1u);
      EXPECT_EQ(g_designBoxes[0], text(row.asked));
    }
    if (row.mode < 0) {
      EXPECT_TRUE(designer_.opened.empty());
    } else {
      ASSERT_EQ(designer_.opened.size(), 1u);
      const NotingDesigner::Opening& opened = designer_.opened[0];
      EXPECT_FALSE(opened.isNew);
      EXPECT_EQ(opened.mode, row.mode);
      EXPECT_EQ(opened.format, restricted);
      EXPECT_EQ(opened.origin, data->serialNumber);
      EXPECT_EQ(opened.printerSettings, nullptr);
    }
    // The window goes back to the fixture's format before the row's own use of the restricted one
    // is released, so the next row starts from the same state.
    show(data, lending_);
    restricted->release();
  }
  file_->dropProfile();
}

// A window with print settings of its own asks whether the designer is to
// take them: Yes passes them, No passes none, Cancel opens nothing.
TEST_F(FormatDesignCommands, AWindowsOwnPrintSettingsGoToTheDesignerOnlyWhenTheUserSaysYes) {
  // Set on this window alone; the other window keeps its flag unset and serves as the
  // counterexample at the end.
  data->hasPrintSpecification = true;
  for (const int answer : {kIdYes, kIdNo, kIdCancel}) {
    SCOPED_TRACE(answer);
    designer_.opened.clear();
    g_designBoxes.clear();
    g_designAnswer = answer;
    RunFormatCommand(data, kCommandDuplicateFormat);
    ASSERT_EQ(g_designBoxes.size(), 1u);
    EXPECT_EQ(g_designBoxes[0], text(kTextIncludePrinterSettings));
    if (answer == kIdCancel) {
      EXPECT_TRUE(designer_.opened.empty());
      continue;
    }
    ASSERT_EQ(designer_.opened.size(), 1u);
    // Compared by address: on Yes the designer gets a pointer to the window's own specification,
    // not to a copy.
    EXPECT_EQ(designer_.opened[0].printerSettings,
              answer == kIdYes ? &data->printSpecification : nullptr);
  }
  g_designBoxes.clear();
  RunFormatCommand(other_, kCommandDuplicateFormat);
  EXPECT_TRUE(g_designBoxes.empty()) << "a window on the format's own settings is not asked";
}

// The origin is the serial number of the window the command ran on, and the font set is the very
// object the Formats() service hands out. The template format is noted but not checked.
TEST_F(FormatDesignCommands, ANewFormatStartsFromTheWindowWithTheSharedDefaultFontSet) {
  RunFormatCommand(data, kCommandNewFormat);
  ASSERT_EQ(designer_.opened.size(), 1u);
  EXPECT_TRUE(designer_.opened[0].isNew);
  EXPECT_EQ(designer_.opened[0].origin, data->serialNumber);
  EXPECT_EQ(designer_.opened[0].fontSet, Formats().getDefaultFontSet());
  EXPECT_TRUE(g_designBoxes.empty());
}

// Deleting the format in use moves every window of the database that shows
// it to the window's previous format; Undo brings it back to the window.
TEST_F(FormatDesignCommands, DeletingTheFormatInUseSwitchesEveryWindowAndUndoSwitchesBack) {
  // The field is filled directly, so the use it holds has to be taken here first.
  card_->addRef();
  data->previousFormat = card_;
  RunFormatCommand(data, kCommandDeleteFormat);
  EXPECT_TRUE(g_designBoxes.empty());
  EXPECT_EQ(LayoutOf(data), card_);
  EXPECT_EQ(LayoutOf(other_), card_) << "the other window of the database showed it too";
  // The deleted format is remembered on the window that ran the command; this is what Undo reads.
  EXPECT_EQ(data->deletedFormat, lending_);

  RunFormatCommand(data, kCommandUndoFormatDeletion);
  EXPECT_EQ(LayoutOf(data), lending_);
  EXPECT_EQ(data->deletedFormat, nullptr) << "already undone";
  EXPECT_EQ(LayoutOf(other_), card_) << "the undo is the window's own";
  // With deletedFormat already null a second undo finds nothing to bring back and leaves the shown
  // format alone.
  RunFormatCommand(data, kCommandUndoFormatDeletion);
  EXPECT_EQ(LayoutOf(data), lending_);
}

// Without a previous format, or when the previous one is the deleted
// format, the native format takes its place; a window showing another
// format keeps it.
TEST_F(FormatDesignCommands, WithoutAnotherRecentFormatTheNativeFormatTakesTheDeletedOnesPlace) {
  // Only the first window still shows the format to be deleted, and its previousFormat has not
  // been filled by the test.
  show(other_, card_);
  RunFormatCommand(data, kCommandDeleteFormat);
  EXPECT_EQ(LayoutOf(data), native_);
  EXPECT_EQ(LayoutOf(other_), card_);
}

// Both refusals leave the window on its format and deletedFormat empty. The last row fixes the
// order of the checks: a native format that is also being edited is told 6065, not 6062, so the
// edit lock is tested first.
TEST_F(FormatDesignCommands, TheNativeFormatAndAFormatBeingEditedAreNotDeleted) {
  struct Row {
    const char* name;
    bool native;
    bool editLocked;
    std::uint32_t told;
  };
  const Row rows[] = {
      {"the native format", true, false, kTextNativeNotDeletable},
      {"a format being edited", false, true, kTextFormatBeingEdited},
      {"the native format being edited", true, true, kTextFormatBeingEdited},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    formats::Format* shown = row.native ? native_ : lending_;
    show(data, shown);
    shown->setDesignerFlag(formats::kLayoutEditLocked, row.editLocked);
    g_designBoxes.clear();
    RunFormatCommand(data, kCommandDeleteFormat);
    ASSERT_EQ(g_designBoxes.size(), 1u);
    EXPECT_EQ(g_designBoxes[0], text(row.told));
    EXPECT_EQ(LayoutOf(data), shown);
    EXPECT_EQ(data->deletedFormat, nullptr);
    // The layouts belong to the fixture and outlast the row, so the lock is taken off again.
    shown->setDesignerFlag(formats::kLayoutEditLocked, false);
  }
}

// When neither the previous format nor the native one can be had, the
// deletion is given up and said so.
TEST_F(FormatDesignCommands, ADeletionWithoutAFormatToShowInsteadIsIgnored) {
  // Gives up the fixture's use of the native format. As the file was never opened on a server, the
  // command cannot load it again, and the null pointer keeps TearDown from releasing it twice.
  native_->release();
  native_ = nullptr;
  RunFormatCommand(data, kCommandDeleteFormat);
  ASSERT_EQ(g_designBoxes.size(), 1u);
  EXPECT_EQ(g_designBoxes[0], text(kTextNativeNotReloaded));
  // The replacement is looked for before anything is switched, so a failure leaves both windows
  // and deletedFormat as they were.
  EXPECT_EQ(LayoutOf(data), lending_);
  EXPECT_EQ(LayoutOf(other_), lending_);
  EXPECT_EQ(data->deletedFormat, nullptr);
}

}  // namespace
}  // namespace norvane::windows
