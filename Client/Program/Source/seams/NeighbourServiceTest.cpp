/*
 * Exercises the seams in both states: with nothing installed, where a call reaches the service's
 * fallback object, and with a recording fake installed for a scope. The checks compare return
 * values, the soft assertions written and the operation names recorded. Further tests cover
 * defaults that stay silent, reference counting and the lookup of static handlers. Installation is
 * process-wide state, so the fakes go in through a scoped guard that puts the previous service
 * back for the tests that follow.
 */
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/DdeServices.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/ProfileChangeServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/RelationalUpdateServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/seams/StatusLinkServices.h"
#include "Platform/testing/SoftAssertCapture.h"

namespace norvane {
namespace {

TEST(Neighbours, DefaultsRefuseAndTheRecordingFakeNamesEachCall) {
  EXPECT_EQ(InternalOpenFile(0, kOpenAsynchronous, "/data/cards"), E_NOTIMPL);
  EXPECT_EQ(TheMacroRecorder().notRecording(), 1);

  // The fakes are declared outside the block so that they outlive their installation and their
  // call lists can still be read after it.
  Recording<AutomationServices> automation;
  Recording<MacroRecorder> recorder;
  {
    ScopedNeighbour<AutomationServices> installed(&automation);
    ScopedNeighbour<MacroRecorder> installedRecorder(&recorder);
    (void)InternalOpenFile(0, 0, "x");  // the recorder is what the test reads
    EXPECT_EQ(&Automation(), &automation);
    // A statement is not written while the recorder says it is not recording.
    TheMacroRecorder().recordStatement("Beep");
  }
  // The guards have put back the earlier null pointer, so Automation() answers with its fallback
  // object again.
  EXPECT_NE(&Automation(), &automation);
  EXPECT_EQ(automation.calls(), (std::vector<std::string>{"InternalOpenFile"}));
  // recordStatement leaves no entry of its own: it asked notRecording, got the default 1 and
  // stopped there.
  EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"MacroRecorder::notRecording"}));
}

// The operations whose owners (the record windows, the formats library) are
// built: uninstalled, each answers its default and names itself in a soft
// assertion; a fake installed in its place records it without one.
TEST(Neighbours, AnUninstalledSeamOfABuiltSubsystemNamesTheOperationInASoftAssert) {
  struct Case {
    const char* operation;
    std::function<void()> call;
  };
  // Each lambda looks its service up when it runs, not when the table is built, so one row can
  // reach the fallback first and the fake later.
  const Case cases[] = {
      {"RecordWindowServices::createPerWindow",
       [] { EXPECT_EQ(RecordWindows().createPerWindow(), nullptr); }},
      {"RecordWindowServices::getPerWindow", [] { EXPECT_EQ(GetPerWindow(7), nullptr); }},
      {"RecordWindowServices::findBySerial",
       [] { EXPECT_EQ(RecordWindows().findBySerial(3), nullptr); }},
      {"RecordWindowServices::registerRecordWindowClasses",
       [] { RecordWindows().registerRecordWindowClasses(); }},
      {"RecordWindowServices::runIdleUpdates",
       [] { EXPECT_FALSE(RecordWindows().runIdleUpdates()); }},
      {"FormatServices::createFormatFileCommand",
       [] { EXPECT_EQ(Formats().createFormatFileCommand(), nullptr); }},
      {"FormatServices::createFormatCommand",
       [] { EXPECT_EQ(Formats().createFormatCommand(nullptr), nullptr); }},
      {"FormatServices::getDefaultFontSet",
       [] { EXPECT_EQ(Formats().getDefaultFontSet(), nullptr); }},
      {"FormatServices::createTextGenerator",
       [] { EXPECT_EQ(Formats().createTextGenerator(nullptr, nullptr, false), nullptr); }},
      {"FormatServices::destroyTextGenerator", [] { Formats().destroyTextGenerator(nullptr); }},
      {"FormatServices::createExpandedTextRef",
       [] { EXPECT_EQ(Formats().createExpandedTextRef(1, 2, "x"), nullptr); }},
      {"FormatServices::releaseExpandedTextRef", [] { Formats().releaseExpandedTextRef(nullptr); }},
      {"FormatServices::readPrintSpecification",
       [] {
         // The address only serves as a non-null starting value; nothing reads through it.
         int stale = 0;  // *out is cleared whatever it held
         auto* spec = reinterpret_cast<PrintSpecification*>(&stale);
         EXPECT_EQ(Formats().readPrintSpecification(nullptr, &spec), E_NOTIMPL);
         EXPECT_EQ(spec, nullptr);
       }},
      {"FormatServices::writePrintSpecification",
       [] { EXPECT_EQ(Formats().writePrintSpecification(nullptr, nullptr), E_NOTIMPL); }},
      {"FormatServices::destroyPrintSpecification",
       [] { Formats().destroyPrintSpecification(nullptr); }},
      {"FormatServices::setMeasurementUnit", [] { Formats().setMeasurementUnit(1); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.operation);
    {
      // This capture ends with its block, before the fake's run starts its own, so the two runs'
      // assertions are not mixed.
      testing_env::SoftAssertCapture capture;
      row.call();
      // A fatal check, because the next statement indexes the first line and would read past an
      // empty list.
      ASSERT_EQ(capture.lines().size(), 1u);
      // The words on both sides make the whole operation name match, not just a part of a longer
      // one.
      EXPECT_NE(capture.lines()[0].find(std::string(" in ") + row.operation + " at "),
                std::string::npos)
          << capture.lines()[0];
    }
    Recording<RecordWindowServices> windows;
    Recording<FormatServices> formats;
    ScopedNeighbour<RecordWindowServices> windowsInstalled(&windows);
    ScopedNeighbour<FormatServices> formatsInstalled(&formats);
    testing_env::SoftAssertCapture capture;
    // The expectations inside the lambda hold here too, since a Recording fake keeps the return
    // values of the defaults.
    row.call();
    EXPECT_TRUE(capture.lines().empty());
    // Both fakes are installed for every row, so the sum is 1 whichever service owns the
    // operation; a second recorded call would make it 2.
    EXPECT_EQ(windows.calls().size() + formats.calls().size(), 1u);
  }
}

TEST(Neighbours, SeamsOfSubsystemsNotYetBuiltAnswerTheirDefaultsSilently) {
  testing_env::SoftAssertCapture capture;
  PerWindow display;
  display.refresh();
  History().add(0, nullptr, true);
  RelationalUpdates().runPending();
  Dde().waitForConversations();
  StatusLinks().refresh(nullptr);
  ProfileChanges().notify(nullptr);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(Neighbours, CountedObjectsGoWithTheirLastReleaseAndFieldNamesHaveAStandIn) {
  // Starts with one reference and goes to 2 with addRef; the first release leaves 1 and answers 0,
  // the second reaches 0, deletes the object and answers 1. The lookups have to come before that
  // second release.
  auto* file = new Recording<FormatFile>;
  file->addRef();
  EXPECT_EQ(file->release(), 0);
  EXPECT_STREQ(file->getFieldNameOrUnknown(3), "??");
  EXPECT_EQ(file->findFieldByName(""), kEmptyFieldName);
  EXPECT_EQ(file->findField("Title"), kNoSuchField);
  EXPECT_EQ(file->release(), 1);

  TestPerWindow window;
  EXPECT_EQ(window.getEditField(), -1);
  EXPECT_EQ(window.nextWindow(), nullptr);
}

// Takes exactly one item type. Constructing it links it into the global handler list and
// destroying it unlinks it, so its scope decides how long it can be found.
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
    // The newer handler is at the head of the list and refuses 1003, so the search has to move on
    // to the older one.
    EXPECT_EQ(FindStaticHandler(1003), &viewer);
    EXPECT_EQ(FindStaticHandler(7), &other);
  }
  EXPECT_EQ(FindStaticHandler(7), nullptr);
}

}  // namespace
}  // namespace norvane
