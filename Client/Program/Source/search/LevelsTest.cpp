/*
 * Checks that levels and history entries live exactly as long as something uses them, and that
 * links between windows are counted, forgotten and followed. The first tests use levels alone and
 * compare the global lists before and after, so a leaked or early freed object shows as a changed
 * number. The LevelLinks tests add real window handles, give entries a window to read and look at
 * the counters or at the answer of IsCircularLink.
 */
#include "Client/Program/Source/search/Levels.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/search/LevelTestSupport.h"

namespace norvane::selection {
namespace {

using testing_support::LevelWindowsFixture;
using testing_support::MakeBitmap;
using testing_support::MakeLevel;
using testing_support::RecordsOf;
using Records = std::vector<std::uint32_t>;

int LevelsAlive() {
  int n = 0;
  for (Level* l = Level::first(); l != nullptr; l = l->nextInList) ++n;
  return n;
}

int EntriesAlive() {
  int n = 0;
  for (HistoryEntry* e = HistoryEntry::first(); e != nullptr; e = e->nextInList) ++n;
  return n;
}

// An entry that reads the window: relational or another window's
// selection, recalculating or not.
HistoryEntry* Entry(WindowHandle other, bool relational, bool recalculate) {
  // The entry is handed out with its one use, which addHistory passes to a level. It is not
  // counted on the window it reads; a test that wants that calls countLink itself.
  auto* entry = new HistoryEntry();
  entry->spec.conditions[0].flags = relational ? kConditionRelational : kConditionFromWindow;
  entry->spec.otherWindow = other;
  entry->spec.options = recalculate ? kRelationRecalculate : 0;
  return entry;
}

TEST(Levels, TheLastReleaseOfALevelReleasesItsParentDownTheChain) {
  // Results are compared with this starting number, so levels held elsewhere do not disturb the
  // test.
  const int before = LevelsAlive();
  Level* base = MakeLevel({1, 2, 3, 4});
  Level* middle = MakeLevel({1, 2, 3}, base);
  Level* top = MakeLevel({1}, middle);
  Level* sibling = MakeLevel({2}, middle);
  Level::addHistory(top, new HistoryEntry());
  // Children hold their parents: only the top levels are still the
  // caller's.
  EXPECT_EQ(Level::release(base), 1);
  // Middle had three uses: the caller's, that of top and that of sibling.
  EXPECT_EQ(Level::release(middle), 2);
  // A new child heads the list, so sibling, linked last, stands before top.
  EXPECT_EQ(middle->firstChild, sibling);
  EXPECT_EQ(sibling->nextSibling, top);
  const int entries = EntriesAlive();

  // Top takes its history entry along and drops one use of middle, which survives because sibling
  // still holds it.
  EXPECT_EQ(Level::release(top), 0);
  EXPECT_EQ(EntriesAlive(), entries - 1);
  EXPECT_TRUE(Level::isLive(middle));
  EXPECT_EQ(middle->firstChild, sibling);
  EXPECT_EQ(sibling->nextSibling, nullptr);

  // Sibling was the last holder of middle, and middle of base, so this one release frees three
  // levels.
  EXPECT_EQ(Level::release(sibling), 0);
  EXPECT_FALSE(Level::isLive(middle));
  EXPECT_FALSE(Level::isLive(base));
  EXPECT_EQ(LevelsAlive(), before);
  EXPECT_EQ(Level::release(nullptr), 0);
}

TEST(Levels, OwnBitmapCopiesOnlyABitmapAnotherLevelShares) {
  Level* level = MakeLevel({1, 2, 3});
  BMCB* alone = level->bitmap;
  // With no other level on the bitmap the same pointer comes back and nothing is copied.
  EXPECT_EQ(Level::ownBitmap(level), alone);

  Level* twin = Level::duplicate(level);
  ASSERT_NE(twin, nullptr);
  ASSERT_EQ(twin->bitmap, alone);
  // A record set that is no level's, showing the shared bitmap.
  Scan* shown = Scan::create();
  Scan::attach(shown, nullptr, alone);
  // Both record sets are attached explicitly, so that three sets show the shared bitmap before it
  // is split.
  Scan::attach(level->records, nullptr, alone);
  Scan::attach(twin->records, nullptr, alone);

  BMCB* own = Level::ownBitmap(level);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, alone);
  EXPECT_EQ(level->bitmap, own);
  EXPECT_EQ(RecordsOf(own), (Records{1, 2, 3}));
  EXPECT_EQ(Scan::getBitmap(level->records), own);
  // The free set belongs to no level, so nothing keeps it on the old bitmap and it moves along
  // with the set of the level.
  EXPECT_EQ(Scan::getBitmap(shown), own);
  // The twin keeps the old bitmap and its record set keeps showing it.
  EXPECT_EQ(twin->bitmap, alone);
  EXPECT_EQ(Scan::getBitmap(twin->records), alone);
  // The level now has the copy to itself, so asking again gives the same bitmap.
  EXPECT_EQ(Level::ownBitmap(level), own);

  Scan::release(shown);
  Level::release(twin);
  Level::release(level);
}

TEST(Levels, DuplicateSharesHistoryAndBitmapAndKeepsNothingWhenTheRecordSetCannotBeCopied) {
  Level* parent = MakeLevel({1, 2, 3, 4});
  Level* level = MakeLevel({1, 2}, parent);
  // Each value differs from that of a new level, so a member left out of the copy would show.
  level->flags = kLevelRecompute;
  level->narrowing = 1;
  level->rememberedRecord = 2;
  level->sequence.setField(3, true);
  Level::addHistory(level, new HistoryEntry());

  Level* copy = Level::duplicate(level);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->number, 1);
  EXPECT_EQ(copy->flags, kLevelRecompute);
  EXPECT_EQ(copy->history, level->history);
  // One use for the level and one for its copy; an entry's older neighbours would gain none.
  EXPECT_EQ(level->history->useCount, 2);
  EXPECT_EQ(copy->bitmap, level->bitmap);
  EXPECT_NE(copy->records, level->records);
  EXPECT_EQ(Scan::count(copy->records), 2u);
  EXPECT_TRUE(FieldSpec::equals(&copy->sequence, &level->sequence));
  EXPECT_EQ(copy->narrowing, 1);
  EXPECT_EQ(copy->parent, parent);
  EXPECT_EQ(parent->firstChild, copy);
  // The remembered record was set to 2 above and must not be carried over.
  EXPECT_EQ(copy->rememberedRecord, -1);
  EXPECT_EQ(copy->useCount, 1);
  Level::release(copy);
  EXPECT_EQ(level->history->useCount, 1);

  const int levels = LevelsAlive();
  const std::uint32_t bitmapUses = level->bitmap->useCount();
  // Makes the copy of the record set fail. The checks that follow compare the levels, the history
  // and bitmap uses and the parent's children with their state before the call.
  testing::FailScanStep(1);
  EXPECT_EQ(Level::duplicate(level), nullptr);
  // Switched off again so that the injected failure cannot reach later steps.
  testing::FailScanStep(0);
  EXPECT_EQ(LevelsAlive(), levels);
  EXPECT_EQ(level->history->useCount, 1);
  EXPECT_EQ(level->bitmap->useCount(), bitmapUses);
  EXPECT_EQ(parent->firstChild, level);
  // The use left is the one held by level, whose release on the next line frees the parent as
  // well.
  EXPECT_EQ(Level::release(parent), 1);
  Level::release(level);
}

TEST(Levels, OutOfMemoryMakesNoLevelAndNoEntry) {
  const int levels = LevelsAlive();
  // The first allocation is that of the level itself, so create gives up before it makes a record
  // set or bitmap. The countdown then stands at 0 and has to be set anew for the entry.
  FailLevelAllocation(1);
  EXPECT_EQ(Level::create(), nullptr);
  FailLevelAllocation(1);
  EXPECT_EQ(new HistoryEntry(), nullptr);
  EXPECT_EQ(LevelsAlive(), levels);
}

// Each test gets its own window seam. Its destructor clears the current level of the windows, so a
// test releases only the uses it took itself.
class LevelLinks : public ::testing::Test {
 protected:
  LevelWindowsFixture windows_;
};

TEST_F(LevelLinks, EntriesCountOnTheWindowTheyReadWhileTheyRecalculate) {
  PerWindow* source = windows_.window(nullptr, "source");
  Level* level = MakeLevel({1});
  HistoryEntry* relational = Entry(source->getWindow(), true, true);
  HistoryEntry* fromWindow = Entry(source->getWindow(), false, true);
  // Relational like the first entry but not recalculating, so it must not raise the relational
  // counter, which stays at 1 rather than 2.
  HistoryEntry* fixed = Entry(source->getWindow(), true, false);
  for (HistoryEntry* e : {fixed, fromWindow, relational}) {
    Level::addHistory(level, e);
    // Joining a level does not count an entry; that is a separate call.
    HistoryEntry::countLink(e, +1);
  }
  EXPECT_EQ(source->dependentCount(false), 1);
  EXPECT_EQ(source->dependentCount(true), 1);
  EXPECT_TRUE(IsLiveHistoryEntry(fixed));

  // The chain goes with the level, each entry counting off.
  Level::release(level);
  // Both counters return to 0, which also shows that the fixed entry, not counted on, is not
  // counted off either.
  EXPECT_EQ(source->dependentCount(false), 0);
  EXPECT_EQ(source->dependentCount(true), 0);
  EXPECT_FALSE(IsLiveHistoryEntry(fixed));
  EXPECT_FALSE(IsLiveHistoryEntry(relational));
}

TEST_F(LevelLinks, ForgetClosedWindowDropsTheWindowAndRecalculationFromEveryEntryThatReadIt) {
  PerWindow* closing = windows_.window(nullptr, "closing");
  PerWindow* staying = windows_.window(nullptr, "staying");
  Level* a = MakeLevel({1});
  Level* b = MakeLevel({2}, a);
  HistoryEntry* first = Entry(closing->getWindow(), true, true);
  HistoryEntry* second = Entry(closing->getWindow(), false, true);
  HistoryEntry* other = Entry(staying->getWindow(), true, true);
  Level::addHistory(a, first);
  Level::addHistory(b, second);
  // Added last and therefore met first in b: the walk has to pass this entry of another window to
  // reach second behind it.
  Level::addHistory(b, other);

  ForgetClosedWindow(closing->getWindow());
  for (HistoryEntry* e : {first, second}) {
    EXPECT_EQ(e->spec.otherWindow, 0u);
    EXPECT_EQ(e->spec.options & kRelationRecalculate, 0u);
  }
  EXPECT_EQ(other->spec.otherWindow, staying->getWindow());
  EXPECT_NE(other->spec.options & kRelationRecalculate, 0u);
  Level::release(b);
  Level::release(a);
}

TEST_F(LevelLinks, IsCircularLinkFollowsRecalculatingEntriesUntilTheFirstFixedOne) {
  // "target" is the window asked about; "partner" shares its format file.
  PerWindow* target = windows_.window(nullptr, "target");
  // Joining ring 2 of target is what makes a link to partner count as a link to target.
  PerWindow* partner = windows_.window(nullptr, "partner", target->getWindow());
  PerWindow* middle = windows_.window(nullptr, "middle");
  ASSERT_TRUE(PerWindow::sameRingKey(target, 2, partner));

  struct Row {
    const char* name;
    bool recalculate;  // the entry of the asking level's parent
    bool fixedOnTop;   // a live entry that does not recalculate above it
    bool viaMiddle;    // through another window's level
    bool circular;
  };
  // The first two rows reach partner directly or by way of middle. In the third a fixed entry on
  // top ends the walk before the base is reached; in the fourth the entry in the base is itself
  // the fixed one.
  const Row rows[] = {
      {"ring-2 partner through the parent", true, false, false, true},
      {"ring-2 partner through another window", true, false, true, true},
      {"below a fixed entry", true, true, false, false},
      {"not recalculating", false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Level* middleLevel = MakeLevel({1});
    Level::addHistory(middleLevel, Entry(partner->getWindow(), true, true));
    // The window takes its own use, so the test can drop its one at once; the next row's level
    // replaces and frees this one.
    SetCurrentLevel(middle, middleLevel);
    Level::release(middleLevel);

    Level* base = MakeLevel({1, 2});
    // The link sits in the parent, so the walk has to leave the top level to find it.
    Level::addHistory(base, Entry(row.viaMiddle ? middle->getWindow() : partner->getWindow(), true,
                                  row.recalculate));
    Level* top = MakeLevel({1}, base);
    Level::release(base);
    // Entries that read no window are not looked at.
    Level::addHistory(top, new HistoryEntry());
    // Becomes the newest entry of top and is looked at before anything in the base.
    if (row.fixedOnTop) Level::addHistory(top, Entry(middle->getWindow(), false, false));

    EXPECT_EQ(IsCircularLink(top, target), row.circular);
    Level::release(top);
  }
  EXPECT_FALSE(IsCircularLink(nullptr, target));
  EXPECT_FALSE(IsCircularLink(middle->getCurrentLevel(), nullptr));
}

TEST_F(LevelLinks, IsCircularLinkEndsOnLinksThatFormARingOfTheirOwn) {
  PerWindow* target = windows_.window(nullptr, "target");
  PerWindow* a = windows_.window(nullptr, "a");
  PerWindow* b = windows_.window(nullptr, "b");
  Level* levelA = MakeLevel({1});
  Level* levelB = MakeLevel({1});
  Level::addHistory(levelA, Entry(b->getWindow(), true, true));
  // The two directions use different kinds of link, as the search follows both.
  Level::addHistory(levelB, Entry(a->getWindow(), false, true));
  SetCurrentLevel(a, levelA);
  SetCurrentLevel(b, levelB);
  Level::release(levelA);
  Level::release(levelB);
  // From a the search enters b, from there a again, and then finds b already seen and stops.
  // Neither window shares ring 2 with target, so the answer is false.
  EXPECT_FALSE(IsCircularLink(a->getCurrentLevel(), target));
}

}  // namespace
}  // namespace norvane::selection
