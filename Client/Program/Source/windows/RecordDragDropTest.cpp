/*
 * Checks the drag and drop rules of record windows in two groups. The effect choice, the
 * quick-release test and the group descriptor reader are given plain values, in tables where each
 * failing row prints its name. The tests on the clipboard fixture work with data objects, the
 * process's clipboard and the frame, and so need the UI thread. Those tests change state that
 * outlives them, such as paste permissions, field handlers, trace masks and the frame's status
 * window, and put back what they replaced or set a neutral value at the end.
 */
#include "Client/Program/Source/windows/RecordDragDrop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/windows/DataObjectTestSupport.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/FieldTextTestSupport.h"
#include "Client/Program/Source/windows/RecordDragSource.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

using windows_test::DropFiles;
using windows_test::OfferedData;

constexpr std::uint32_t kCtrl = kDragKeyControl;
constexpr std::uint32_t kShift = kDragKeyShift;
constexpr std::uint32_t kCopy = kDropEffectCopy;
constexpr std::uint32_t kMove = kDropEffectMove;
constexpr std::uint32_t kLink = kDropEffectLink;
constexpr std::uint32_t kNone = kDropEffectNone;

// The rows fix the order of choice: Ctrl+Shift asks for a link and gets nothing else in its place,
// while Ctrl alone asks for a copy but settles for a move when the source allows no copy. Without
// keys a move comes before a copy, and a link is taken when it is all the source allows and the
// field has the link permission.
TEST(RecordDragDropTest, ChooseDropEffectFollowsKeysAllowedEffectsAndFieldKind) {
  // Field kinds with the permissions the dragged data give them.
  struct Target {
    int kind;
    std::uint32_t permissions;
  };
  const Target text{kFieldKindText, kPasteText};
  const Target textWithUrl{kFieldKindText, kPasteText | kPasteObjectLink};
  // Kind -1 stands for a spot with no usable field. It carries a text permission here to show that
  // the kind alone refuses the drop.
  const Target protectedSpot{-1, kPasteText};
  const Target objectEmbeds{kFieldKindObject, kPasteObject | kPasteObjectLink};
  // Has the link permission without kPasteObject, so among the rows below only Ctrl+Shift gets an
  // effect from it.
  const Target objectLinksOnly{kFieldKindObject, kPasteObjectLink};
  const Target nothingTaken{kFieldKindText, 0};
  const struct {
    const char* name;
    std::uint32_t keys;
    std::uint32_t allowed;
    Target target;
    std::uint32_t effect;
  } rows[] = {
      {"text, no key, copy or move", 0, kCopy | kMove, text, kMove},
      {"text, Ctrl, copy or move", kCtrl, kCopy | kMove, text, kCopy},
      {"text, Shift, copy or move", kShift, kCopy | kMove, text, kMove},
      {"text, Ctrl+Shift, copy or move", kCtrl | kShift, kCopy | kMove, text, kNone},
      {"text, no key, copy only", 0, kCopy, text, kCopy},
      {"text, Ctrl, move only", kCtrl, kMove, text, kMove},
      {"text, no key, link only", 0, kLink, text, kNone},
      {"text with URL, Ctrl+Shift, all", kCtrl | kShift, kCopy | kMove | kLink, textWithUrl, kLink},
      {"text with URL, Ctrl+Shift, no link", kCtrl | kShift, kCopy | kMove, textWithUrl, kNone},
      {"text with URL, no key, all", 0, kCopy | kMove | kLink, textWithUrl, kMove},
      {"text with URL, no key, link only", 0, kLink, textWithUrl, kLink},
      {"protected, no key", 0, kCopy | kMove, protectedSpot, kNone},
      {"protected, Ctrl+Shift", kCtrl | kShift, kCopy | kMove | kLink, protectedSpot, kNone},
      {"object, no key", 0, kCopy | kMove, objectEmbeds, kMove},
      {"object, Ctrl", kCtrl, kCopy | kMove, objectEmbeds, kCopy},
      {"object, Ctrl+Shift, link allowed", kCtrl | kShift, kCopy | kLink, objectEmbeds, kLink},
      {"object without 4, no key", 0, kCopy | kMove | kLink, objectLinksOnly, kNone},
      {"object without 4, Shift", kShift, kCopy | kLink, objectLinksOnly, kNone},
      {"object without 4, Ctrl+Shift", kCtrl | kShift, kCopy | kLink, objectLinksOnly, kLink},
      {"no permission", 0, kCopy | kMove | kLink, nothingTaken, kNone},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ChooseDropEffect(row.keys, row.allowed, row.target.kind, row.target.permissions),
              row.effect)
        << row.name;
  }
}

// The limits passed are 500 ticks and 4 pixels each way, and reaching one already fails. A press
// at tick 1000 and x 100 is quick at tick 1499 and x 103 (499 and 3), but not at tick 1500 or at x
// 104 or 96. In the last row the counter wraps: 0x10 minus 0xFFFFFF00 is 0x110 in 32 bits, or 272
// ticks, so the release still counts as quick.
TEST(RecordDragDropTest, IsQuickReleaseHoldsStrictlyInsideTheDoubleClickLimits) {
  const DragPress press{true, 1000, {100, 200}};
  const struct {
    const char* name;
    DragPress press;
    std::uint32_t tick;
    Point at;
    bool quick;
  } rows[] = {
      {"same spot at once", press, 1000, {100, 200}, true},
      {"just inside every limit", press, 1499, {103, 197}, true},
      {"at the time limit", press, 1500, {100, 200}, false},
      {"at the horizontal limit", press, 1100, {104, 200}, false},
      {"at the horizontal limit leftwards", press, 1100, {96, 200}, false},
      {"at the vertical limit", press, 1100, {100, 204}, false},
      {"no press time", DragPress{false, 1000, {100, 200}}, 1000, {100, 200}, false},
      {"across the tick counter's wrap", DragPress{true, 0xFFFFFF00u, {0, 0}}, 0x10, {0, 0}, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(IsQuickRelease(row.press, row.tick, row.at, 500, 4, 4), row.quick) << row.name;
}

// Drop data offering a file list of the names.
OfferedData* FileDrop(const std::vector<std::string>& names) {
  // The new object comes with a reference that passes to the caller, who must release it.
  auto* data = new OfferedData;
  data->offer(CF_HDROP, DropFiles(names));
  return data;
}

// The data object and clipboard calls belong to the UI thread, so each test makes sure of it
// before its body runs.
class RecordDragDropClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
};

// One file that a field could take keeps the whole list from the frame, as the mixed row shows.
// The last two rows cut the block short, once inside the header and once 6 bytes into the names,
// and both must be refused without an end of list to find.
TEST_F(RecordDragDropClipboardTest, AFileListNoFieldTakesGoesToTheFrame) {
  const struct {
    const char* name;
    std::string block;
    bool toFrame;
  } rows[] = {
      {"an archive", DropFiles({"/x/cards.zip"}), true},
      {"a text file", DropFiles({"/x/notes.txt"}), false},
      {"an archive and a text file", DropFiles({"/x/cards.zip", "/x/notes.txt"}), false},
      {"shorter than its header", std::string(sizeof(DROPFILES) - 1, '\0'), false},
      {"names past the block", DropFiles({"/x/cards.zip"}).substr(0, sizeof(DROPFILES) + 6), false},
  };
  for (const auto& row : rows) {
    auto* data = new OfferedData;
    data->offer(CF_HDROP, row.block);
    EXPECT_EQ(DropGoesToFrame(data), row.toFrame) << row.name;
    data->Release();
  }
  auto* text = new OfferedData;
  // The length is given because the text holds zero bytes: "hi" in two-byte characters with its
  // two-byte end makes 6 bytes, and a plain C string would stop after the h.
  text->offer(CF_UNICODETEXT, std::string("h\0i\0\0\0", 6));
  EXPECT_FALSE(DropGoesToFrame(text)) << "no file list";
  text->Release();
}

TEST_F(RecordDragDropClipboardTest, ATextFieldTakesTextAndLinksAUrl) {
  auto* text = new OfferedData;
  text->offer(CF_UNICODETEXT, std::string("h\0i\0\0\0", 6));
  EXPECT_EQ(DropPermissionsForKind(text, kFieldKindText), kPasteText);
  EXPECT_EQ(DropPermissionsForKind(text, kFieldKindControl), 0u);
  // The URL is added to the object already asked about, so the next answer must come from the
  // formats it offers now and not from the earlier reply.
  text->offer(static_cast<CLIPFORMAT>(RegisterClipboardFormatA("UniformResourceLocator")),
              "http://x/");
  EXPECT_EQ(DropPermissionsForKind(text, kFieldKindText), kPasteText | kPasteObjectLink);
  text->Release();
  OfferedData* archive = FileDrop({"/x/cards.zip"});
  EXPECT_EQ(DropPermissionsForKind(archive, kFieldKindText), 0u);
  archive->Release();
}

// Kind -1 means data from outside, judged by the paste permissions: copied by default and moved
// with Shift. Data from a text field are the other way round, moved by default and copied with
// Ctrl, and a picture field's data are refused.
TEST_F(RecordDragDropClipboardTest, TextFieldsAnswerDataFromOutsideByThePastePermissions) {
  TextFunctions& text = TheTextFunctions();
  SetPastePermissions(kPasteText);
  EXPECT_EQ(text.queryDrop(nullptr, -1, 0), kDropCopy);
  EXPECT_EQ(text.queryDrop(nullptr, -1, kShift), kDropMove);
  EXPECT_EQ(text.queryDrop(nullptr, kFieldKindText, kCtrl), kDropCopy);
  EXPECT_EQ(text.queryDrop(nullptr, kFieldKindText, 0), kDropMove);
  EXPECT_EQ(text.queryDrop(nullptr, kFieldKindPicture, 0), kDropNone);
  SetPastePermissions(kPastePicture);
  EXPECT_EQ(text.queryDrop(nullptr, -1, 0), kDropNone);
  // The permissions are shared by the process, so they are cleared for the tests that follow.
  SetPastePermissions(0);
}

// Null leaves the clipboard empty. The length includes the closing zero that CF_TEXT needs. A
// failed ASSERT here leaves this helper alone; the calling test runs on.
void PutClipboardText(const char* text) {
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  if (text != nullptr) SetClipboardData(CF_TEXT, GlobalFromBytes(text, std::strlen(text) + 1));
  CloseClipboard();
}

TEST_F(RecordDragDropClipboardTest, PastePermissionsAreRefreshedOnlyWhenTheClipboardChanged) {
  FieldFunctions* previous = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
  testing_support::WritePrivateIni("[Norvane]\nFix Clipboard Listener Bug=1\n");
  // Follows each change of the ini, so that the next call works from the new text and not from
  // settings read before.
  ForgetDragDropSettings();
  PutClipboardText(nullptr);
  SetPastePermissions(0);
  UpdatePastePermissions(nullptr);
  EXPECT_EQ(PastePermissions(), 15u) << "granted whatever the clipboard holds";

  testing_support::WritePrivateIni("");
  ForgetDragDropSettings();
  PutClipboardText("hello");
  // Set by hand in place of a clipboard notice. The update reads the clipboard again only with
  // this flag up, and takes it down when done.
  TheFrame().clipboardChanged = true;
  const std::uint32_t mask0 = LogMask0.load();
  const std::uint32_t mask1 = LogMask1.load();
  windows_test::TraceCapture trace;
  // The masks are global, so the old values are put back right after the one call whose trace is
  // wanted.
  SetTraceLogMasks(0x10000000, 0);
  UpdatePastePermissions(nullptr);
  SetTraceLogMasks(mask0, mask1);
  const std::string lines = trace.stop();
  EXPECT_EQ(PastePermissions(), kPasteText);
  EXPECT_FALSE(TheFrame().clipboardChanged);
  EXPECT_NE(lines.find("List of formats available in the Clipboard object:"), std::string::npos);
  EXPECT_NE(lines.find("CF_TEXT"), std::string::npos) << lines;
  EXPECT_NE(lines.find("End of format list."), std::string::npos);
  EXPECT_NE(lines.find("Updating clipboard paste permissions..."), std::string::npos);
  EXPECT_NE(lines.find("Clipboard paste permissions updated: text=1 img=0 obj=0"),
            std::string::npos)
      << lines;

  // The clipboard is emptied with the flag down, so the old answer has to stay; raising the flag
  // below brings the permissions to 0.
  PutClipboardText(nullptr);
  UpdatePastePermissions(nullptr);
  EXPECT_EQ(PastePermissions(), kPasteText) << "kept until the frame sees the change";
  TheFrame().clipboardChanged = true;
  UpdatePastePermissions(nullptr);
  EXPECT_EQ(PastePermissions(), 0u);
  InstallFieldFunctions(kFieldKindText, previous);
}

// A window procedure has no argument for the test's own data, so it reaches the list through this
// pointer. Null means nothing is recorded.
std::vector<WParam>* g_indicated = nullptr;

LResult BrowseToolStandIn(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  // The same number as kToolPasteIndicator in RecordDragSource.cpp, which is local to that file;
  // the two must be changed together.
  if (message == 1083 && g_indicated != nullptr) g_indicated->push_back(wParam);
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(RecordDragDropClipboardTest, ThePasteIndicatorIsLitWhileTheClipboardHasWhatAFieldTakes) {
  FieldFunctions* previous = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
  const PlatformStatus registered =
      RegisterClass(WindowClass{"BrowseToolStandIn", BrowseToolStandIn, 0});
  // The class outlives the test, so a repeated run in one process finds it registered already.
  ASSERT_TRUE(registered == kPlatformOk || registered == kPlatformExists);
  const WindowHandle tool = CreateWindow("BrowseToolStandIn", "", nullptr);
  std::vector<WParam> indicated;
  g_indicated = &indicated;
  const WindowHandle before = std::exchange(TheFrame().statusWindow, tool);
  testing_support::WritePrivateIni("");
  ForgetDragDropSettings();
  struct Row {
    const char* clipboard;
    WParam lit;
  } rows[] = {{"hello", 1}, {nullptr, 0}};
  for (const Row& row : rows) {
    PutClipboardText(row.clipboard);
    TheFrame().clipboardChanged = true;
    indicated.clear();
    UpdatePasteIndicator(nullptr);
    // Comparing the whole list also checks that exactly one message was sent for the row.
    EXPECT_EQ(indicated, std::vector<WParam>{row.lit}) << (row.clipboard ? row.clipboard : "");
  }
  TheFrame().statusWindow = before;
  // The list is a local of this test, so the pointer must be gone before it is.
  g_indicated = nullptr;
  DestroyWindow(tool);
  InstallFieldFunctions(kFieldKindText, previous);
}

// The count is written as given and not taken from the names, so a test can make a block whose
// count is untrue. Each entry is 332 bytes with its name from byte 72, which leaves 260 bytes for
// the name; a longer one would make the entry grow.
std::string GroupDescriptor(std::uint32_t count, const std::vector<std::string>& names) {
  std::string block(reinterpret_cast<const char*>(&count), sizeof count);
  for (const std::string& name : names) {
    std::string descriptor(332, '\0');
    descriptor.replace(72, name.size(), name);
    block += descriptor;
  }
  return block;
}

TEST(RecordDragDropTest, GroupDescriptorNamesAreReadWithinTheBlock) {
  std::vector<std::string> names;
  const std::string two = GroupDescriptor(2, {"a.txt", "letter.doc"});
  ASSERT_TRUE(ReadGroupDescriptorNames(two.data(), two.size(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "letter.doc"}));
  // A name of 260 bytes fills its entry to the last byte (72 + 260 = 332), so the reader must stop
  // at the entry's end without meeting a zero.
  const std::string full = GroupDescriptor(1, {std::string(260, 'n')});
  ASSERT_TRUE(ReadGroupDescriptorNames(full.data(), full.size(), &names));
  EXPECT_EQ(names, std::vector<std::string>{std::string(260, 'n')}) << "a name without its 0";
  // Three entries would need 4 + 3 * 332 = 1000 bytes and the block has 668. The names read by the
  // call before must be gone after the refusal.
  const std::string overcounted = GroupDescriptor(3, {"a.txt", "b.txt"});
  EXPECT_FALSE(ReadGroupDescriptorNames(overcounted.data(), overcounted.size(), &names));
  EXPECT_TRUE(names.empty());
  const std::string huge = GroupDescriptor(0xFFFFFFFFu, {"a.txt"});
  EXPECT_FALSE(ReadGroupDescriptorNames(huge.data(), huge.size(), &names));
  EXPECT_FALSE(ReadGroupDescriptorNames(huge.data(), 3, &names)) << "shorter than the count";
}

}  // namespace
}  // namespace norvane::windows
