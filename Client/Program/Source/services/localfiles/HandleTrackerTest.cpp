/*
 * Registers made-up handles with the handle tracker and releases them again, then compares return
 * values, the handles that reach the free functions, the table entries and the trace lines. The
 * fixture gives each test an empty table and free functions that record instead of freeing, so
 * tests do not depend on their order. A TraceCapture is set up before the calls whose lines are
 * compared; the dump test sets it up after registering, which keeps the registration lines out of
 * its list.
 */
#include "Client/Program/Source/services/localfiles/HandleTracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

using testing_support::TraceCapture;

// The tracker takes plain function pointers, so the lambdas in SetUp cannot capture anything. What
// they record has to live at namespace scope and be cleared before each test.
std::vector<uint32_t> deletedObjects;
std::vector<ThingHandle> freedGlobals;

class HandleTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThingResetForTests();
    deletedObjects.clear();
    freedGlobals.clear();
    SetThingFreeFunctions({[](uint32_t h) { deletedObjects.push_back(h); },
                           [](ThingHandle h) { freedGlobals.push_back(h); }});
  }
  // Some tests end with live entries. The reset drops them without calling a free function.
  void TearDown() override { ThingResetForTests(); }
};

TEST_F(HandleTrackerTest, TwoUsesAndTwoReleasesDeleteTheObjectOnce) {
  TraceCapture trace;
  ASSERT_EQ(ThingUse(kThingObject, 0x1234), 0x1234u);
  ASSERT_EQ(ThingUse(kThingObject, 0x1234), 0x1234u);
  // The count goes from 2 to 1, so nothing is deleted yet. The 0 means that the caller has nothing
  // to free, not that the count has reached zero; the second release returns 0 as well.
  EXPECT_EQ(ThingUnuse(kThingObject, 0x1234), 0);
  EXPECT_TRUE(deletedObjects.empty());
  EXPECT_EQ(ThingUnuse(kThingObject, 0x1234), 0);
  EXPECT_EQ(deletedObjects, std::vector<uint32_t>{0x1234});
  EXPECT_EQ(ThingLiveCount(), 0u);
  EXPECT_EQ(trace.linesStarting("THING"),
            (std::vector<std::string>{
                "THING: NEW(OBJECT,00001234)", "THING: USE(OBJECT,00001234)=2",
                "THING: UNUSE(OBJECT,00001234)=1", "THING: UNUSE(OBJECT,00001234)=0",
                "THING: FREE(OBJECT,00001234)"}));
  // Freed: a further release is an error and frees nothing.
  EXPECT_EQ(ThingUnuse(kThingObject, 0x1234), 0);
  EXPECT_EQ(deletedObjects.size(), 1u);
  EXPECT_EQ(trace.linesStarting("THING").back(), "THING: UNUSE(OBJECT,00001234)=ERROR");
}

TEST_F(HandleTrackerTest, WhoFreesEachKindAtTheLastUse) {
  struct Row {
    int kind;
    int callerFrees;
    size_t objects, globals;
  };
  for (const Row& row :
       {Row{kThingObject, 0, 1, 0}, Row{kThingResource, 0, 0, 0}, Row{kThingGlobal, 0, 0, 1},
        Row{kThingMemoryHandle, 1, 0, 0}, Row{kThingTextGenerator, 1, 0, 0}}) {
    SCOPED_TRACE(row.kind);
    deletedObjects.clear();
    freedGlobals.clear();
    ThingUse(row.kind, 0x77);
    EXPECT_EQ(ThingUnuse(row.kind, 0x77), row.callerFrees);
    EXPECT_EQ(deletedObjects.size(), row.objects);
    EXPECT_EQ(freedGlobals.size(), row.globals);
  }
}

TEST_F(HandleTrackerTest, StockObjectIsNeverFreedNorTracedOnRelease) {
  TraceCapture trace;
  ThingUse(-kThingObject, 0x500);
  EXPECT_EQ(ThingIsStock(kThingObject, 0x500), 1);
  ThingUse(kThingObject, 0x500);  // a later ordinary use keeps it stock
  EXPECT_EQ(ThingUnuse(kThingObject, 0x500), 0);
  EXPECT_EQ(ThingUnuse(kThingObject, 0x500), 0);
  EXPECT_TRUE(deletedObjects.empty());
  EXPECT_EQ(ThingIsStock(kThingObject, 0x500), 1);
  EXPECT_EQ(trace.linesStarting("THING"),
            std::vector<std::string>{"THING: NEW(OBJECT,00000500,STOCK)"});
}

TEST_F(HandleTrackerTest, ProbeAndRegistrationLeaveOneLiveEntry) {
  TraceCapture trace;
  EXPECT_EQ(ThingUse(kThingMemoryHandle, kThingProbe), kThingProbe);
  EXPECT_EQ(ThingUse(kThingMemoryHandle, kThingProbe), kThingProbe);  // still one reservation
  // The real handle takes over the reserved entry instead of adding another, so the loop below
  // finds a single entry with one use.
  EXPECT_EQ(ThingUse(kThingMemoryHandle, 0xABC), 0xABCu);
  int entries = 0;
  for (uint32_t i = 0; i < ThingTableCapacity(); ++i) {
    ThingEntry e = ThingEntryAt(i);
    if (e.uses == 0) continue;
    ++entries;
    EXPECT_EQ(e.kind, kThingMemoryHandle);
    EXPECT_EQ(e.handle, 0xABCu);
    EXPECT_EQ(e.uses, 1);
  }
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(ThingLiveCount(), 1u);
  EXPECT_EQ(trace.linesStarting("THING"), std::vector<std::string>{"THING: NEW(MICB,00000ABC)"});
  // The last release hands the memory handle back to its owner.
  EXPECT_EQ(ThingUnuse(kThingMemoryHandle, 0xABC), 1);
  EXPECT_TRUE(deletedObjects.empty());
  EXPECT_EQ(ThingUse(kThingMemoryHandle, 0), 0u);
  EXPECT_EQ(ThingUnuse(kThingMemoryHandle, kThingProbe), 0);
}

TEST_F(HandleTrackerTest, ElevenHandlesGrowTheTableAndTwoReleasesCompactIt) {
  // The handles are 16 to 176 in steps of 16. Ten fill the first table and the eleventh makes it
  // grow by 10 to 20.
  for (ThingHandle h = 1; h <= 11; ++h) ThingUse(kThingGlobal, h * 16);
  EXPECT_EQ(ThingTableCapacity(), 20u);
  ThingUnuse(kThingGlobal, 1 * 16);
  EXPECT_EQ(ThingTableCapacity(), 20u);  // 10 of 20 live: not fewer than half
  // Nine of 20 entries are now live, fewer than half, so the table shrinks to 10. Handles 16 and
  // 80 are gone and the others keep their order.
  ThingUnuse(kThingGlobal, 5 * 16);
  EXPECT_EQ(ThingTableCapacity(), 10u);
  std::vector<ThingHandle> order;
  for (uint32_t i = 0; i < 9; ++i) order.push_back(ThingEntryAt(i).handle);
  EXPECT_EQ(order, (std::vector<ThingHandle>{32, 48, 64, 96, 112, 128, 144, 160, 176}));
  EXPECT_EQ(ThingEntryAt(9).uses, 0);
}

TEST_F(HandleTrackerTest, FailedGrowthLeavesTheHandleUntracked) {
  TraceCapture trace;
  PrivateHeapFailNext(1);
  // A probe that finds no room answers 0, which warns the caller in advance. A real handle comes
  // back unchanged in the same situation, and only the ERROR line of its release shows that it was
  // never counted.
  EXPECT_EQ(ThingUse(kThingMemoryHandle, kThingProbe), 0u);
  PrivateHeapFailNext(1);
  EXPECT_EQ(ThingUse(kThingObject, 0x99), 0x99u);
  PrivateHeapFailNext(0);
  EXPECT_EQ(ThingUnuse(kThingObject, 0x99), 0);
  EXPECT_TRUE(deletedObjects.empty());
  EXPECT_EQ(trace.linesStarting("THING"),
            std::vector<std::string>{"THING: UNUSE(OBJECT,00000099)=ERROR"});
}

TEST_F(HandleTrackerTest, QuietSwitchKeepsOnlyErrorLinesUntilLoudForGood) {
  TraceCapture trace;
  ThingQuietTraces(1);
  ThingUse(kThingObject, 0x10);
  ThingUnuse(kThingObject, 0x10);
  ThingUnuse(kThingObject, 0x11);
  ThingDumpList();
  EXPECT_EQ(trace.linesStarting("THING"),
            std::vector<std::string>{"THING: UNUSE(OBJECT,00000011)=ERROR"});
  EXPECT_TRUE(trace.linesStarting("-----").empty());
  ThingQuietTraces(-1);
  // The counter climbs from -1000 to 0, which is still loud, so the next use is traced. Kind 99
  // has no name and is printed as a number in brackets.
  for (int i = 0; i < 1000; ++i) ThingQuietTraces(1);
  ThingUse(99, 0x20);
  EXPECT_EQ(trace.linesStarting("THING").back(), "THING: NEW((99),00000020)");
}

TEST_F(HandleTrackerTest, DumpListsLiveEntriesWithoutReservations) {
  ThingUse(kThingObject, 0x10);
  ThingUse(kThingObject, 0x10);
  // The reservation occupies entry 1, so the dump jumps from 0 to 2: the printed number is the
  // position in the table.
  ThingUse(kThingScan, kThingProbe);
  ThingUse(-kThingObject, 0x30);
  TraceCapture trace;
  ThingDumpList();
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{"----- THING LIST -----", "0: (OBJECT,00000010) = 2",
                                      "2: (OBJECT,00000030) = -1", "-- END OF THING LIST -"}));
}

}  // namespace
}  // namespace norvane
