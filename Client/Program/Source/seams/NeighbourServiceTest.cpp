#include "Client/Program/Source/seams/NeighbourService.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"

namespace norvane {
namespace {

TEST(Neighbours, DefaultsRefuseAndTheRecordingFakeNamesEachCall) {
  EXPECT_EQ(InternalOpenFile(0, kOpenAsynchronous, "/data/cards"), E_NOTIMPL);
  EXPECT_EQ(TheMacroRecorder().notRecording(), 1);
  EXPECT_EQ(Formats().createFormatFileCommand(), nullptr);

  Recording<AutomationServices> automation;
  Recording<MacroRecorder> recorder;
  {
    ScopedNeighbour<AutomationServices> installed(&automation);
    ScopedNeighbour<MacroRecorder> installedRecorder(&recorder);
    InternalOpenFile(0, 0, "x");
    EXPECT_EQ(&Automation(), &automation);
    // A statement is not written while the recorder says it is not recording.
    TheMacroRecorder().recordStatement("Beep");
  }
  EXPECT_NE(&Automation(), &automation);
  EXPECT_EQ(automation.calls(), (std::vector<std::string>{"InternalOpenFile"}));
  EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"MacroRecorder::notRecording"}));
}

TEST(Neighbours, CountedObjectsGoWithTheirLastReleaseAndFieldNamesHaveAStandIn) {
  auto* file = new Recording<FormatFile>;
  file->addRef();
  EXPECT_EQ(file->release(), 0);
  EXPECT_STREQ(file->getFieldNameOrUnknown(3), "??");
  EXPECT_EQ(file->findFieldByName(""), kEmptyFieldName);
  EXPECT_EQ(file->findField("Title"), kNoSuchField);
  EXPECT_EQ(file->release(), 1);

  PerWindow window;
  EXPECT_EQ(window.getEditField(), -1);
  EXPECT_EQ(window.ring0Next, nullptr);
}

class ItemTaker : public StaticHandler {
 public:
  explicit ItemTaker(std::uint32_t type) : type_(type) {}
  bool takesItem(std::uint32_t itemType) override { return itemType == type_; }

 private:
  std::uint32_t type_;
};

TEST(Neighbours, StaticHandlersAreFoundByTheItemTypeTheyTake) {
  ItemTaker viewer(1003);
  {
    ItemTaker other(7);
    EXPECT_EQ(FindStaticHandler(1003), &viewer);
    EXPECT_EQ(FindStaticHandler(7), &other);
  }
  EXPECT_EQ(FindStaticHandler(7), nullptr);
}

}  // namespace
}  // namespace norvane
