/*
 * Checks the layout queries, the edit class, field lists, hit tests on a record face, field
 * controls and the strips of a text range. Most tests first build a format file blob and a layout
 * blob in memory and read them with the normal readers, so the queries run on objects made the
 * usual way. The fixture holds one file and one layout; the fields must be set up before the
 * layout, which is created on the file. Window procedures and control lookups report through
 * globals, which the tests clear before the calls they count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/FieldListItems.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {
namespace {

using Bytes = std::vector<uint8_t>;
using formats_test::LayoutBlob;
using formats_test::WriteControlledFieldItem;
using formats_test::WriteFieldItem;
using formats_test::WriteMergeItem;

// A merge text naming one field by its code (27 field 0, 1-26 fields 1-26).
Bytes mergeNaming(uint8_t code) { return {'x', 0, code, 0, 0}; }

struct FieldRow {
  const char* name;
  uint8_t attributes;
  const char* description;
};

// The format file of the fields given, with their descriptions; field 4
// is the key field (its data is pictures).
Bytes fieldsBlob(const std::vector<FieldRow>& fields) {
  // The names lie one after another, each closed by a zero, and their position gives the field
  // number. A nameless field therefore still adds its zero, or the later names would move up.
  std::string names;
  std::vector<uint8_t> attributes;
  for (const FieldRow& f : fields) {
    names.append(f.name).push_back('\0');
    attributes.push_back(f.attributes);
  }
  return WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes.data(),
                        static_cast<int16_t>(fields.size()),
                        reinterpret_cast<const uint8_t*>(names.data()),
                        static_cast<uint16_t>(names.size()));
    // The key field is always number 4, so a field table passed in here needs at least five rows.
    const uint16_t keyFields[] = {4};
    WriteFieldListItem(w, format_file_blob::kKeyFieldsTag, keyFields, 1);
    // 'd': the count, an offset for each field, then the texts.
    Bytes body(2 + 2 * fields.size());
    body[0] = static_cast<uint8_t>(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) {
      // The offset is the body's length before the text is added. With six fields the texts start
      // at 2 + 2 * 6 = 14; "Free text" and its zero take 10 bytes, so the next one starts at 24.
      // Only the low byte is written, so each text has to start below 256.
      body[2 + 2 * k] = static_cast<uint8_t>(body.size());
      body.insert(body.end(), fields[k].description,
                  fields[k].description + std::char_traits<char>::length(fields[k].description));
      body.push_back(0);
    }
    const size_t start = w->beginItem(format_file_blob::kFieldDescriptionsTag);
    w->putBytes(body.data(), body.size());
    w->endItem(start);
  });
}

class FormatQueries : public formats_test::DrawingTest {
 protected:
  // Replaces the file, so a layout made on the former one should be reset first. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void useFields(const std::vector<FieldRow>& fields) {
    file_.reset(FormatFile::create());
    const Bytes blob = fieldsBlob(fields);
    ASSERT_EQ(ReadFormatFileBlob(blob.data(), blob.size(), file_.get()), kStatusOk);
  }
  template <typename Items>
  void useLayout(std::u16string name, uint16_t height, Items items,
                 std::array<int16_t, 4> bands = {}) {
    // The layout is created on the current file, so useFields has to run before this. Its body is
    // 40 columns wide, and without a bands argument the headings have no lines.
    layout_.reset(Format::create(file_.get(), std::move(name)));
    const Bytes blob = LayoutBlob(40, height, items, bands);
    ASSERT_EQ(ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
  }

  formats_test::FileRef file_;
  // Declared after the file so that it is destroyed before it.
  formats_test::FormatRef layout_;
};

// The position is the field number. Field 1 has no name, field 3 with 0x88 is the hidden one, and
// field 4 is the key field that fieldsBlob names.
const std::vector<FieldRow> kFields = {
    {"Notes", 0x80, "Free text"}, {"", 0x80, ""},      {"Name", 0x80, "Full name"},
    {"Secret", 0x88, ""},         {"Photo", 0x80, ""}, {"Logo", 0x80, ""},
};

TEST_F(FormatQueries, ItemsAreFoundByFieldOrMergeNumberAndMergeItemsWalkInItemOrder) {
  useFields(kFields);
  useLayout(u"Card", 3, [](BlobWriter* w) {
    WriteFieldItem(w, 1, {0, 0, 10, 1});
    WriteFieldItem(w, 2, {10, 0, 20, 1}, false);
    WriteMergeItem(w, 0x4000, {0, 1, 20, 2}, 0, mergeNaming(2));
    WriteMergeItem(w, 0x4001, {20, 1, 40, 2}, 0x20, mergeNaming(27));
    WriteMergeItem(w, 0x4002, {0, -2, 10, 0}, 0, mergeNaming(3));  // ends at line 0
    WriteMergeItem(w, 0x4003, {0, 3, 10, 4}, 0, mergeNaming(2));   // below the body
  });
  const Format* format = layout_.get();
  const LayoutItemData* merge = Format::findItemRecord(format, 0x4001);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->tag(), 'M');
  EXPECT_EQ(merge->fieldWord(), 0x4001);
  ASSERT_NE(Format::findItemRecord(format, 1), nullptr);
  EXPECT_EQ(Format::findItemRecord(format, 1)->tag(), 'F');
  EXPECT_EQ(Format::findItemRecord(format, -1), nullptr);
  EXPECT_EQ(Format::findItemRecord(nullptr, 1), nullptr);
  EXPECT_EQ(Format::isDisplayOnly(format), 0) << "field 1 is live";
  EXPECT_EQ(Format::getWidth(format), 40);

  struct Walk {
    int from, filter, next;
  };
  for (const Walk walk : {Walk{-1, 0, 0x4000}, Walk{0x4000, 0, 0x4001}, Walk{0x4001, 0, -1},
                          Walk{0x4001, Format::kMergeFilterAnyBottom, 0x4002},
                          Walk{0x4000, Format::kMergeFilterNoSetting20, -1},
                          Walk{0x4000, Format::kMergeFilterNoSetting20 | 1, 0x4002}}) {
    EXPECT_EQ(Format::nextMergeItem(format, walk.from, walk.filter), walk.next)
        << std::hex << walk.from << " filter " << walk.filter;
  }
  EXPECT_EQ(Format::nextMergeItem(nullptr, -1, 0), -1);

  // Field 0 has no item of its own; it is found through code 27 in the text of 0x4001.
  EXPECT_TRUE(Format::mergeRefersToField(format, 0));
  EXPECT_FALSE(Format::mergeRefersToField(format, 3)) << "field 3 is hidden";
  EXPECT_TRUE(Format::refersToHiddenField(format));
  std::vector<int> shown;
  Format::forEachField(
      format,
      [](int field, void* data) {
        static_cast<std::vector<int>*>(data)->push_back(field);
        // A result other than 0 keeps the walk going.
        return 1;
      },
      &shown);
  // The two field items give 1 and 2, and the merge texts then give 2, 0, the hidden 3 and 2.
  // Field 2 comes once for each mention, and the item below the body is walked too.
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 2, 0, 2})) << "hidden field 3 is never visited";
}

// The editability of a layout by the profile's rights, the layout's name
// and the hidden fields it shows.
TEST_F(FormatQueries, TheEditClassFollowsTheRightsTheLayoutNameAndHiddenFields) {
  linktest::QueueServer* server = linktest::QueueServer::create();
  ASSERT_NE(server, nullptr);
  server->signOn();
  struct Row {
    const char* name;
    std::u16string layout;
    int profiles;
    uint32_t rights;
    bool hideField1;
    uint32_t fileFlags;
    int editClass;
    uint16_t layoutFlags;
  };
  // The first row has no rights and a hidden field, yet gets class 2 because there are no profiles
  // to apply them to. Otherwise the name picks the right asked for: 2048 for the unnamed layout,
  // 8192 for one starting with '!', 4096 for the rest. Class 0 shows as 0x80 in the layout flags,
  // class 1 as 0x100 and class 2 as neither.
  const Row rows[] = {
      {"no user profiles", u"Card", 0, 0, true, 0, 2, 0},
      {"a named layout with its right", u"Card", 2, 4096, false, 0, 2, 0},
      {"a named layout showing a hidden field", u"Card", 2, 4096, true, 0, 1, 0x100},
      {"a named layout without its right", u"Card", 2, 2048 | 8192, false, 0, 0, 0x80},
      {"a '!' layout needs its own right", u"!Quick", 2, 4096, false, 0, 0, 0x80},
      {"the unnamed layout with its right", u"", 2, 2048, false, 0, 2, 0},
      {"the unnamed layout limited by the file", u"", 2, 2048, false, 0x100, 1, 0x100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useFields(kFields);
    RFORMATFILE* conversation = nullptr;
    ASSERT_EQ(RFORMATFILE::openOnServer(&conversation, server, "/data/cards.fmt", nullptr, 0, false,
                                        nullptr, nullptr),
              S_OK);
    // The number of profiles is set by hand, since with zero the edit class would be 2 before any
    // right is looked at.
    conversation->setProfileCount(static_cast<uint32_t>(row.profiles));
    file_->setConversation(conversation);
    // The file keeps the conversation in use after this, so only the test's own reference is given
    // up here.
    conversation->Release();
    // One byte for each of the six fields; 0x02 at index 1 hides field 1, and the rest stay 0.
    const uint8_t fieldBytes[6] = {0, static_cast<uint8_t>(row.hideField1 ? 0x02 : 0)};
    file_->applyProfileRights(1, row.rights, fieldBytes, sizeof fieldBytes);
    // The row's flag is added to those read from the blob, so they are not lost.
    file_->setFlags(file_->flags() | row.fileFlags);
    // The layout shows field 1 alone, so the row's hideField1 decides whether it refers to a
    // hidden field.
    useLayout(row.layout, 2, [](BlobWriter* w) { WriteFieldItem(w, 1, {0, 0, 10, 1}); });
    EXPECT_STREQ(FormatFile::getProfileName(file_.get()), "") << "no profile loaded";
    EXPECT_EQ(Format::editClass(layout_.get()), row.editClass);
    EXPECT_EQ(Format::updateEditability(layout_.get()), 1);
    // 0x180 is both edit class bits together, so a bit left over from another class would show.
    EXPECT_EQ(Format::getLayoutFlags(layout_.get()) & 0x180, row.layoutFlags);
    // The layout goes before its file, and the conversation is taken off the file before the
    // server is released after the loop.
    layout_.reset();
    file_->setConversation(nullptr);
    file_.reset();
  }
  EXPECT_STREQ(FormatFile::getProfileName(nullptr), "");
  server->takeSent();
  server->release();
}

// A global because the window procedure is a plain function with nothing of the test passed to it.
// It is cleared before the fills whose entries are compared.
std::vector<LParam> g_listed;
LResult ListProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  // The number is the one the test hands to FillFieldList; the two have to match or nothing is
  // noted.
  if (message == 0x0180) {  // the list's add message in this test
    g_listed.push_back(lParam);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(FormatQueries, AFieldListSendsNumbersOrNamesOfTheNamedFieldsThatPassTheFilter) {
  useFields(kFields);
  const PlatformStatus status = RegisterClass(WindowClass{"FieldListTestWindow", ListProc, 0, 0});
  // An existing class is accepted because the test does not unregister it, so a repeated run in
  // one process finds it there.
  ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
  const WindowHandle list =
      CreateWindowEx(0, "FieldListTestWindow", "", kWsOverlapped, 0, 0, 10, 10, 0, 0, nullptr);
  ASSERT_NE(list, 0u);
  struct Row {
    const char* name;
    uint32_t filter;
    std::vector<LParam> sent;
  };
  // Field 0 comes last, after the higher numbers. Field 1 drops out for its empty name and field 3
  // because it is hidden; the second filter also drops the picture field 4.
  const Row rows[] = {
      {"numbers: the nameless and the hidden field left out", kFieldListSendNumbers, {2, 4, 5, 0}},
      {"no picture fields", kFieldListSendNumbers | kFieldListNoPictures, {2, 5, 0}},
  };
  for (const Row& row : rows) {
    g_listed.clear();
    // The return value has to equal the number of entries sent.
    EXPECT_EQ(FillFieldList(nullptr, file_.get(), row.filter, list, 0x0180, 0),
              static_cast<int>(row.sent.size()))
        << row.name;
    EXPECT_EQ(g_listed, row.sent) << row.name;
  }
  g_listed.clear();
  // Without the number flag, the entries are pointers to the names, which is why the first one can
  // be read as a string below.
  EXPECT_EQ(FillFieldList(nullptr, file_.get(), 0, list, 0x0180, 0), 4);
  ASSERT_EQ(g_listed.size(), 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g_listed[0]), "Name") << "names without 0x40";
  useLayout(u"Card", 2, [](BlobWriter* w) { WriteFieldItem(w, 2, {0, 0, 10, 1}); });
  // The layout shows only field 2 live, so one field is left. There is no list window and no
  // message here, and the count is still returned.
  EXPECT_EQ(FillFieldList(layout_.get(), file_.get(), 0, 0, 0, 0), 1) << "only what it shows live";
  DestroyWindow(list);
}

TEST_F(FormatQueries, AFieldListItemPutsTheDescriptionAfterTheNameInWholeWidthsOfWW) {
  std::vector<FieldRow> fields = kFields;
  fields[2].name = "abcdeghkno";  // ten characters of 10 pixels at a 20-pixel em
  useFields(fields);
  const DcHandle dc = CreateRecordingDc(400, 40, 96);
  ASSERT_NE(dc, 0u);
  // A negative height asks for the em size itself, so the em is 20 pixels, as the widths in this
  // test assume.
  const GdiHandle font = CreateFont(-20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  const ListFontPair pair{font, font};
  // The description starts at 7 + 4 * 30 + 5 = 132: the left edge, the name's 100 pixels rounded
  // up to four widths of "WW", and a space.
  DrawFieldListItem(dc, 7, 3, pair, file_.get(), 2);
  DrawFieldListItem(dc, 7, 30, pair, file_.get(), 1);       // nameless: nothing
  DrawFieldListItem(dc, 7, 30, pair, file_.get(), 0x4000);  // not a field: nothing
  // A space is 5 pixels, "WW" 30: the 100-pixel name takes four widths.
  EXPECT_EQ(RecordedCalls(dc),
            (std::vector<std::string>{"TextOut 7 3 abcdeghkno", "TextOut 132 3 Full name"}));
  DeleteObject(font);
  DeleteDC(dc);
}

// Face hit tests on cells 8 pixels wide and lines 16 high.
class FaceHitTest : public FormatQueries {
 protected:
  void SetUp() override { FormatQueries::SetUp(); }
  formats_test::TestFace test_{8, 16, 12};
  // Refers into test_, so it is valid for as long as the fixture is.
  FontSet& face_ = test_.set;
};

TEST_F(FaceHitTest, APointBesideAnItemFindsItThroughTheNeighbourOnItsSideOfTheCell) {
  useFields(kFields);
  useLayout(u"Card", 4,
            [](BlobWriter* w) {
              WriteFieldItem(w, 2, {2, 1, 6, 2});
              WriteFieldItem(w, 3, {10, 1, 12, 2});  // hidden field
              WriteMergeItem(w, 0x4000, {0, 3, 4, 4}, 0, mergeNaming(2));
              WriteFieldItem(w, 5, {0, -1, 4, 0});     // heading 2: never hit
              WriteFieldItem(w, 4, {20, -2, 24, -1});  // heading 1, tested a line lower
            },
            {1, 1, 0, 0});
  struct Row {
    const char* name;
    Point point;
    std::uint32_t answer;
  };
  const Row rows[] = {
      {"inside", {20, 20}, 0x10000u | 2},
      {"right half of column 1 tries column 2", {13, 20}, 2},
      {"left half of column 1 tries column 0", {9, 20}, kHitNothing},
      {"lower half of line 2 tries line 3", {4, 40}, 0x4000},
      {"a hidden field", {84, 20}, kHitNothing},
      {"heading 2", {4, -8}, kHitNothing},
      // The hit counts heading 1 a line lower; its rectangle on the face
      // does not move, so the point is not inside it.
      {"heading 1 a line lower", {164, -8}, 4},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(HitTestRecordFace(&face_, layout_.get(), row.point, false), row.answer) << row.name;
  }
  // The answer is the inside bit with field number 0, at a point that only came near field 2 on
  // the layout.
  EXPECT_EQ(HitTestRecordFace(&face_, layout_.get(), Point{13, 20}, true), 0x10000u)
      << "the back pane shows field 0";
  Rect rect;
  ASSERT_TRUE(FieldRectOnFace(&face_, layout_.get(), 2, &rect, 0));
  EXPECT_EQ(rect.left, 16);
  EXPECT_EQ(rect.top, 16);
  EXPECT_EQ(rect.right, 48);
  EXPECT_EQ(rect.bottom, 32);
  EXPECT_TRUE(IsSingleLineItem(0, &face_, layout_.get(), 2));
  Point point{13, 20};
  // Field coordinates count from the item's left edge at 16, so 13 becomes -3. A point outside the
  // item is not moved to its edge, which lets the call back to face coordinates restore 13.
  EXPECT_EQ(FaceToFieldPoint(&face_, layout_.get(), 2, &point), 0);
  EXPECT_EQ(point.x, -3);
  FieldToFacePoint(&face_, layout_.get(), 2, &point);
  EXPECT_EQ(point.x, 13);
}

// ---- field controls

// A control that notes each edit window asked of it.
class NotingControl final : public FieldControl {
 public:
  WindowHandle createEditWindow(WindowHandle window, int field, std::intptr_t a, std::intptr_t,
                                bool readOnly) override {
    // The second of the two pointer-sized values is left out of the notes, so the tests say
    // nothing about it.
    asked.push_back({int(window), field, int(a), readOnly});
    // A fixed non-zero handle, so a caller that passes on the control's answer can be told from
    // one that returns 0 itself.
    return 77;
  }
  struct Ask {
    int window, field, a;
    bool readOnly;
    bool operator==(const Ask&) const = default;
  };
  std::vector<Ask> asked;
};
// One object serves every item that carries a control, so the test clears its notes before
// counting.
NotingControl g_control;
FieldControl* TheNotingControl(const Format*, const LayoutItemData&) { return &g_control; }

// Field 2 and the protected field 3 carry controls, field 1 none.
class FieldControlQueries : public FormatQueries {
 protected:
  void SetUp() override {
    FormatQueries::SetUp();
    // Five fields, because the blob names field 4 as key field. The 0xC0 of field 3 adds the
    // protected bit 0x40 to what the others have.
    useFields({{"Notes", 0x80, ""},
               {"Name", 0x80, ""},
               {"Town", 0x80, ""},
               {"Locked", 0xC0, ""},
               {"Photo", 0x80, ""}});
    useLayout(u"Card", 4, [](BlobWriter* w) {
      WriteFieldItem(w, 1, {0, 0, 10, 1});
      WriteControlledFieldItem(w, 2, {0, 1, 10, 2});
      WriteControlledFieldItem(w, 3, {0, 2, 10, 3});
    });
  }
  void TearDown() override {
    // The lookup is shared by the whole process; left installed, it would break the expectation of
    // a later test that there are no controls yet.
    InstallFieldControlLookup(nullptr);
    FormatQueries::TearDown();
  }
};

TEST_F(FieldControlQueries, AnItemFlaggedForAControlHasItOnceControlsAreInstalled) {
  EXPECT_EQ(Format::getFieldControl(layout_.get(), 2), nullptr) << "no field controls yet";
  // With no lookup installed the call answers 0 and makes no window.
  EXPECT_EQ(Format::callFieldControl(0, layout_.get(), 2, 5, 1, 0, false), 0u);
  InstallFieldControlLookup(&TheNotingControl);
  EXPECT_EQ(Format::getFieldControl(layout_.get(), 2), &g_control);
  EXPECT_EQ(Format::getFieldControl(layout_.get(), 1), nullptr) << "its item carries none";
  EXPECT_EQ(Format::getFieldControl(layout_.get(), 0x4000), nullptr);
  EXPECT_EQ(Format::getFieldControl(nullptr, 2), nullptr);
  g_control.asked.clear();
  // With a at 0 the control is not asked at all: the notes compared below hold only the three
  // calls after this one.
  EXPECT_EQ(Format::callFieldControl(0, layout_.get(), 2, 5, 0, 0, false), 0u) << "a is 0";
  EXPECT_EQ(Format::callFieldControl(0, layout_.get(), 2, 5, 9, 0, false), 77u);
  EXPECT_EQ(Format::callFieldControl(0, layout_.get(), 3, 5, 9, 0, false), 77u);
  EXPECT_EQ(Format::callFieldControl(0, layout_.get(), 2, 5, 9, 0, true), 77u);
  EXPECT_EQ(g_control.asked,
            (std::vector<NotingControl::Ask>{{5, 2, 9, false}, {5, 3, 9, true}, {5, 2, 9, true}}))
      << "read-only when the field is protected or force is set";
}

TEST_F(FieldControlQueries, TheControlsChildWindowsAreMovedOrDestroyedAndNoOthers) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass windowClass(
      WindowClass{"FieldControlTestWindow",
                  [](WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
                    return DefWindowProc(window, message, wParam, lParam);
                  },
                  0, 0});
  ASSERT_TRUE(windowClass.registered());
  const WindowHandle parent =
      CreateWindowEx(0, "FieldControlTestWindow", "", kWsPopup, 0, 0, 300, 200, 0, 0, nullptr);
  WindowHandle children[4] = {};
  // The child's id is the number of the field it belongs to, which is how the layout's items find
  // their windows. The tops are 10, 20 and 30.
  for (int id = 1; id <= 3; ++id) {
    children[id] = CreateWindowEx(0, "FieldControlTestWindow", "", kWsChild | kWsVisible, 10,
                                  10 * id, 50, 8, parent, id, nullptr);
    ASSERT_NE(children[id], 0u);
  }
  // Fields 2 and 3 move down by 15, from 20 to 35 and from 30 to 45. Field 1 stays at 10 because
  // its item carries no control, though it has a child window too.
  Format::moveFieldControls(parent, layout_.get(), 15);
  Rect placed;
  // Indexed by child id, so the first entry is unused.
  const int expectedTop[4] = {0, 10, 35, 45};
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(GetChildRect(children[id], &placed));
    EXPECT_EQ(placed.top, expectedTop[id]) << id;
    EXPECT_EQ(placed.height(), 8) << "the size is kept";
  }
  // Goes by the items that carry controls, so the child of field 1 has to survive.
  Format::destroyFieldControls(parent, layout_.get());
  EXPECT_TRUE(IsWindow(children[1])) << "field 1's item carries no control";
  EXPECT_FALSE(IsWindow(children[2]));
  EXPECT_FALSE(IsWindow(children[3]));
  DestroyWindow(parent);
}

TEST(FieldEditorGeometry, ARangeOverSeveralLinesCoversThreeStripsAndWithinALineOne) {
  FieldEditorGeometry editor;
  editor.rect = Rect{10, 0, 210, 100};
  editor.lineHeight = 10;
  Rect strips[3];
  // From line 2 to line 4.
  ASSERT_EQ(editor.rangeStrips(Point{50, 20}, Point{80, 40}, strips), 3);
  // The first strip runs from the start point to the right edge, the middle one covers the full
  // width of the lines between, and the last runs from the left edge to the end point. The end's y
  // is the top of its line, so that strip reaches one line height further, to 50.
  const Rect expected[3] = {{50, 20, 210, 30}, {10, 30, 210, 40}, {10, 40, 80, 50}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(strips[i].left, expected[i].left) << i;
    EXPECT_EQ(strips[i].top, expected[i].top) << i;
    EXPECT_EQ(strips[i].right, expected[i].right) << i;
    EXPECT_EQ(strips[i].bottom, expected[i].bottom) << i;
  }
  ASSERT_EQ(editor.rangeStrips(Point{50, 20}, Point{80, 20}, strips), 1);
  EXPECT_EQ(strips[0].right, 80);
  // With no whole line between start and end the middle strip drops out.
  EXPECT_EQ(editor.rangeStrips(Point{50, 20}, Point{80, 30}, strips), 2) << "adjacent lines";
  // x 15 is left of the start at 50, but y 35 lies on the middle line, which is covered from edge
  // to edge. The same x on the first line is before the start, and x 90 on the last line is past
  // the end at 80.
  EXPECT_TRUE(PointInTextRange(Point{15, 35}, editor, 50, 20, 80, 40));
  EXPECT_FALSE(PointInTextRange(Point{15, 25}, editor, 50, 20, 80, 40)) << "before the start";
  EXPECT_FALSE(PointInTextRange(Point{90, 45}, editor, 50, 20, 80, 40)) << "after the end";
}

}  // namespace
}  // namespace norvane::formats
