// The Window object's selection members on the real engine: the sample
// the engine probe loads opens through the Open command into a record
// window; each member builds its search and runs it on the window's
// current level in its command context, and a refused search leaves the
// window's selection as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/windows/RecordWindowCommands.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Platform/com/Com.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/Variant.h"

namespace norvane::windows {
namespace {

using automation::Records;
using automation::SDatabase;

constexpr const char* kSelectionCards =
    "title,colour,notes\nred car,red,fast\nblue van,blue,slow\ngreen bus,green,loud\n"
    "red bike,red,quiet\nred boat,red,wet\nblack cab,black,busy\nwhite tram,white,long\n"
    "grey lorry,grey,heavy\n";
constexpr std::int32_t kSelectionCardCount = 8;

class WindowSelectionsRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return kSelectionCards; }

  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ClientOnSample::SetUp();
    window_ = open();
    ASSERT_NE(window_, nullptr);
    object_ = SWindowFromHwnd(window_->window);
    ASSERT_NE(object_, nullptr);
    paint();
    all_ = selected();
    ASSERT_EQ(all_.size(), static_cast<std::size_t>(kSelectionCardCount));
  }
  void TearDown() override {
    if (context_ != nullptr) context_->Release();
    ClientOnSample::TearDown();
    CoUninitialize();
  }

  // The command context the script face asks for before a member runs.
  void takeContext() {
    ASSERT_EQ(object_->get_CommandContext(event_.id(), &context_), S_OK);
    ASSERT_NE(context_, nullptr);
  }
  // The member's status once the command it started has ended (the
  // context's event stays set after the first).
  HRESULT ended(HRESULT started) {
    if (started != COMMAND_PENDING) return started;
    EXPECT_TRUE(PumpUntil([&] { return context_->get_Result() != COMMAND_PENDING; }));
    EXPECT_TRUE(event_.isSet());
    return context_->get_Result();
  }
  // The record numbers of the window's selection.
  std::vector<std::int32_t> selected() {
    Records* records = nullptr;
    EXPECT_EQ(object_->get_Records(&records), S_OK);
    std::vector<std::int32_t> numbers;
    if (records == nullptr) return numbers;
    std::int32_t count = 0;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    for (std::int32_t i = 1; i <= count; ++i) {
      automation::Record* record = nullptr;
      EXPECT_EQ(records->get_Item(i, &record), S_OK);
      std::int32_t number = 0;
      if (record != nullptr) {
        EXPECT_EQ(record->get_SlotNumber(&number), S_OK);
        record->Release();
      }
      numbers.push_back(number);
    }
    records->Release();
    return numbers;
  }
  std::int32_t level() {
    std::int32_t number = -1;
    EXPECT_EQ(object_->get_SelectionLevel(&number), S_OK);
    return number;
  }
  // The records at those positions of the whole sample.
  std::vector<std::int32_t> at(std::vector<std::int32_t> positions) const {
    for (std::int32_t& p : positions) p = all_[static_cast<std::size_t>(p - 1)];
    return positions;
  }

  ScopedNeighbour<AutomationServices> objectModel_{&ObjectModel()};
  PerWindow* window_ = nullptr;
  SWindow* object_ = nullptr;
  TestEvent event_;
  automation::ICommandContext* context_ = nullptr;
  std::vector<std::int32_t> all_;
};

TEST_F(WindowSelectionsRoad, RecordNumbersAndWordsMakeNewLevelsThatUndoGoesBackFrom) {
  Text title(u"title");
  EXPECT_EQ(object_->SelectRecordNumber(5, -1), E_UNEXPECTED) << "no command context yet";
  takeContext();
  const std::int32_t base = level();
  const struct {
    const char* row;
    std::int32_t first;
    std::int32_t last;
    std::vector<std::int32_t> positions;
  } ranges[] = {{"one number alone", 5, -1, {5}},
                {"0 as the last runs to the end", 5, 0, {5, 6, 7, 8}},
                {"a first below 1 starts at 1", 0, 3, {1, 2, 3}}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.row);
    EXPECT_EQ(ended(object_->SelectRecordNumber(range.first, range.last)), S_OK);
    EXPECT_EQ(selected(), at(range.positions));
    EXPECT_EQ(level(), base + 1);
    ASSERT_EQ(object_->UndoOneSelectionLevel(1), S_OK);
    EXPECT_EQ(level(), base);
    EXPECT_EQ(selected(), all_);
  }

  // A words search, then one that leaves out of its result.
  VARIANT red = com_test::str(u"red");
  EXPECT_EQ(ended(object_->Select(title, red, 0, 0, 0)), S_OK);
  EXPECT_EQ(selected(), at({1, 4, 5}));
  Text notes(u"notes");
  VARIANT wet = com_test::str(u"wet");
  EXPECT_EQ(ended(object_->Exclude(notes, wet, 0, 0, 0)), S_OK);
  EXPECT_EQ(selected(), at({1, 4}));
  EXPECT_EQ(level(), base + 2);
  // The "also" forms change the current level in place: Select also
  // takes from the level below, Exclude also leaves out of this one.
  // (blue is not among the red cards below, boat is)
  VARIANT blue = com_test::str(u"blue");
  EXPECT_EQ(ended(object_->SelectAlso(title, blue, 0, 0, 0)), S_OK);
  EXPECT_EQ(selected(), at({1, 4}));
  VARIANT boat = com_test::str(u"boat");
  EXPECT_EQ(ended(object_->SelectAlso(title, boat, 0, 0, 0)), S_OK);
  EXPECT_EQ(selected(), at({1, 4, 5}));
  VARIANT car = com_test::str(u"car");
  EXPECT_EQ(ended(object_->ExcludeAlso(title, car, 0, 0, 0)), S_OK);
  EXPECT_EQ(selected(), at({4, 5}));
  VariantClear(&boat);
  EXPECT_EQ(level(), base + 2);
  VariantClear(&car);
  VariantClear(&blue);
  VariantClear(&wet);
  VariantClear(&red);
}

TEST_F(WindowSelectionsRoad, ARefusedSearchLeavesTheSelectionAsItWas) {
  takeContext();
  const std::int32_t base = level();
  Text title(u"title");
  Text nowhere(u"nowhere");
  Text kept(u"red");
  VARIANT red = com_test::str(u"red");
  VARIANT itself;
  VariantInit(&itself);
  itself.vt = VT_DISPATCH;
  itself.pdispVal = object_->dispatch();

  // Records of another database.
  auto* bare = new selection::LFCB();
  bare->addRef();
  formats::FormatFile* otherFile = formats::FormatFile::create();
  SDatabase* other = SDatabase::findOrCreate(bare, otherFile);
  ASSERT_NE(other, nullptr);
  Records* elsewhere = nullptr;
  ASSERT_EQ(other->NoRecords(&elsewhere), S_OK);

  const struct {
    const char* row;
    HRESULT expected;
    std::function<HRESULT()> member;
  } cases[] = {
      {"a field the format file does not know", automation::kHresultBadFieldName,
       [&] { return object_->Select(nowhere, red, 0, 0, 0); }},
      {"kept lists without a choice of lists", E_INVALIDARG,
       [&] { return object_->SelectKept(kept, 0, 0, 0); }},
      {"a tag colour past red", E_INVALIDARG, [&] { return object_->SelectTagged(3); }},
      {"the window related to itself", automation::kHresultWindowRefersToItself,
       [&] { return object_->SelectRelational(title, itself, title, 0, 0, 0); }},
      {"records of another database", automation::kHresultOtherDatabase,
       [&] { return object_->SelectFromRecords(elsewhere); }},
      {"no Records object", E_INVALIDARG, [&] { return object_->SelectFromRecords(nullptr); }},
      {"a data search in a field no one has", automation::kHresultBadFieldName,
       [&] { return object_->SelectData(nowhere, red, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(c.member(), c.expected);
    EXPECT_EQ(level(), base);
    EXPECT_EQ(selected(), all_);
  }
  EXPECT_FALSE(event_.isSet()) << "no command ran";
  elsewhere->Release();
  other->Release();
  otherFile->release();
  bare->release();

  // A dialog box up, then edit mode.
  PushHelpContext(1);
  PushHelpContext(2);
  EXPECT_EQ(object_->Select(title, red, 0, 0, 0), kHresultModalUiActive);
  PopHelpContext();
  PopHelpContext();
  enterEditMode(window_);
  EXPECT_EQ(object_->SelectRecordNumber(1, -1), kHresultEditingNow);
  PerWindow::leaveEditMode(window_);
  EXPECT_EQ(level(), base);
  VariantClear(&red);
}

TEST_F(WindowSelectionsRoad, ARecordsResultBecomesTheWindowsSelection) {
  takeContext();
  Records* view = nullptr;
  ASSERT_EQ(object_->get_Records(&view), S_OK);
  Records* some = nullptr;
  (void)view->SelectRecordNumber(2, 4, &some);
  ASSERT_NE(some, nullptr);
  TestEvent done;
  if (some->getStatus(done.id()) == COMMAND_PENDING) {
    EXPECT_TRUE(PumpUntil([&] { return done.isSet(); }));
  }
  EXPECT_EQ(some->getStatus(0), S_OK);
  EXPECT_EQ(ended(object_->SetFromRecords(some)), S_OK);
  EXPECT_EQ(selected(), at({2, 3, 4}));
  some->Release();
  view->Release();
}

TEST_F(WindowSelectionsRoad, NoSelectionRunsWhileAWindowThatSharesItEditsARecord) {
  takeContext();
  // A second window on the database, then linked to the same selection.
  SendMessage(window_->window, kMsgCommand, kCommandNewWindow, 0);
  paint();
  PerWindow* other = nullptr;
  for (WindowHandle child : TopLevelMdiChildren()) {
    if (PerWindow* data = PerWindow::fromWindow(child); data != nullptr && data != window_) {
      other = data;
    }
  }
  ASSERT_NE(other, nullptr);
  const std::u16string title = GetWindowText(other->window);
  Text name(title.c_str());
  ASSERT_EQ(object_->SetSameAs(name, 1), S_OK);
  paint();
  const std::int32_t base = level();
  enterEditMode(other);
  EXPECT_EQ(object_->SelectRecordNumber(1, -1), kHresultSameLinkEditing);
  EXPECT_EQ(level(), base);
  PerWindow::leaveEditMode(other);
  EXPECT_EQ(ended(object_->SelectRecordNumber(2, -1)), S_OK) << "once the edit has ended";
  EXPECT_EQ(selected(), at({2}));
}

}  // namespace
}  // namespace norvane::windows
