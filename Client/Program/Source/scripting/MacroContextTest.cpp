/*
 * Checks the record that ties a running macro to the frame: how its level and ceiling bound each
 * other, when a number or address still finds a live context, how a pause reaches a whole family,
 * and when the packet slot takes a call. The last test turns to safety level names and the level
 * property, which act on the context set for the current thread. One thread plays both poster and
 * script thread, so the slot calls must be made in the order written.
 */
#include "Client/Program/Source/scripting/MacroContext.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/scripting/InvokePacket.h"
#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Platform/com/Bstr.h"

namespace norvane::scripting {
namespace {

// Holds a context's first reference for the test.
struct HeldContext {
  MacroContext* context = new MacroContext(nullptr);
  ~HeldContext() {
    if (context != nullptr) context->Release();
  }
};

TEST(MacroContext, TheLevelNeverRisesAboveItsCeiling) {
  HeldContext held;
  MacroContext* c = held.context;
  EXPECT_EQ(c->level(), 5);
  // Lowering the ceiling pulls the level down with it, from 5 to 3; a later request for 5 then
  // gives the smaller of 5 and 3.
  c->setMaxLevel(3);
  EXPECT_EQ(c->level(), 3);
  c->setLevel(5);
  EXPECT_EQ(c->level(), 3);
  c->setLevel(2);
  EXPECT_EQ(c->level(), 2);
  // A level lowered by request may rise again as far as the ceiling, so 3 is granted in full after
  // 2.
  c->setLevel(3);
  EXPECT_EQ(c->level(), 3);
  c->setMaxLevel(1);
  EXPECT_EQ(c->level(), 1);
}

TEST(MacroContext, TheCeilingComesFromTheTrustOfTheMacrosDatabase) {
  const struct {
    int trust;
    int ceiling;
  } rows[] = {{3, 3}, {1, 1}, {5, 5}, {0, 5}, {6, 1}, {-1, 1}};
  for (const auto& row : rows) {
    // A fresh context for each row starts with its level at 5, so no ceiling from an earlier row
    // can hold the level down.
    HeldContext held;
    held.context->setCeilingFromTrust(row.trust);
    EXPECT_EQ(held.context->maxLevel(), row.ceiling) << row.trust;
    EXPECT_EQ(held.context->level(), row.ceiling) << row.trust;
  }
}

TEST(MacroContext, AReleasedContextIsNotLiveAndItsNumberNamesNothing) {
  int command = 0;
  auto* c = new MacroContext(&command);
  const std::int32_t value = c->value();
  EXPECT_NE(value, 0);
  EXPECT_TRUE(MacroContext::isLive(c));
  EXPECT_EQ(MacroContext::commandOf(c), &command);
  MacroContext* found = MacroContext::fromValue(value);
  ASSERT_EQ(found, c);
  // fromValue added a reference; unless it is given back, the counts of 1 and 0 expected below
  // would each be one higher.
  found->Release();

  c->AddRef();
  EXPECT_EQ(c->Release(), 1);
  EXPECT_TRUE(MacroContext::isLive(c));
  // After the next Release this address points at a deleted object, so it may only go to the
  // static calls, which compare it with the live list first.
  const void* gone = c;
  EXPECT_EQ(c->Release(), 0);
  EXPECT_FALSE(MacroContext::isLive(gone));
  EXPECT_EQ(MacroContext::commandOf(gone), nullptr);
  EXPECT_EQ(MacroContext::fromValue(value), nullptr);
  EXPECT_EQ(MacroContext::fromValue(0), nullptr);
  MacroContext::clearDetached(gone);  // touches nothing
  int stranger = 0;
  EXPECT_FALSE(MacroContext::isLive(&stranger));
}

TEST(MacroContext, PausingOneMacroOfAFamilyPausesTheWholeChain) {
  HeldContext caller, played, other;
  played.context->setFamily(caller.context->family());
  EXPECT_NE(other.context->family(), caller.context->family());
  for (MacroContext* c : {caller.context, played.context, other.context}) {
    EXPECT_FALSE(c->familyPaused());
  }

  played.context->pause(u"Paused by the user");
  // The pause marks only the played macro's own run event; the caller learns of it through
  // familyPaused, because both carry the same family number.
  EXPECT_TRUE(played.context->isPaused());
  EXPECT_FALSE(caller.context->isPaused());
  EXPECT_TRUE(caller.context->familyPaused());
  EXPECT_TRUE(played.context->familyPaused());
  EXPECT_FALSE(other.context->familyPaused());
  EXPECT_EQ(played.context->pauseMessage(), u"Paused by the user");

  played.context->resume();
  EXPECT_FALSE(caller.context->familyPaused());
  EXPECT_FALSE(played.context->isPaused());
}

TEST(MacroContext, DetachingIsClearedOnlyForALiveContext) {
  HeldContext held;
  held.context->detach(u"Detached");
  EXPECT_TRUE(held.context->detached());
  EXPECT_EQ(held.context->pauseMessage(), u"Detached");
  MacroContext::clearDetached(held.context);
  EXPECT_FALSE(held.context->detached());
}

TEST(MacroContext, APacketIsRefusedUnlessTheSlotIsOpen) {
  HeldContext held;
  MacroContext* c = held.context;
  InvokePacket packet(c, nullptr, u"P_E", {});
  // Never opened: the poster gives up after its short wait.
  EXPECT_FALSE(c->postPacket(&packet));
  EXPECT_EQ(c->takePacket(true), nullptr);
  EXPECT_TRUE(c->postPacket(&packet));
  EXPECT_TRUE(c->packetPosted().isSet());
  // One packet at a time: the slot stays closed until it is taken.
  InvokePacket second(c, nullptr, u"P_F", {});
  EXPECT_FALSE(c->postPacket(&second));
  // Taking with false hands over the first packet, clears the posted event and leaves the slot
  // closed.
  EXPECT_EQ(c->takePacket(false), &packet);
  EXPECT_FALSE(c->packetPosted().isSet());
  // Closed again.
  EXPECT_FALSE(c->postPacket(&second));
}

TEST(SafetyLevels, NamesAndTheSafetyLevelPropertyOfAMacro) {
  const struct {
    const char* text;
    int level;
  } rows[] = {{"Completely Untrusted", 1}, {"untrusted", 2}, {"TRUSTED", 3}, {"Highly Trusted", 4},
              {"completely trusted", 5},   {"Trusted ", 0},  {"", 0}};
  // Case is ignored but the rest must match exactly, so the trailing space in one row gives 0.
  for (const auto& row : rows) EXPECT_EQ(SafetyLevelFromName(row.text), row.level) << row.text;
  EXPECT_EQ(SafetyLevelFromName(nullptr), 0);
  EXPECT_EQ(SafetyLevelName(3), "Trusted");
  EXPECT_EQ(SafetyLevelName(6), "");

  // Outside a macro every level is 5 and cannot be changed.
  EXPECT_EQ(CurrentMacroSafetyLevel(), 5);
  EXPECT_EQ(PutSafetyLevelProperty(u"Untrusted"), S_OK);
  EXPECT_EQ(CurrentMacroSafetyLevel(), 5);

  HeldContext held;
  held.context->setMaxLevel(3);
  ThreadLocal::setMacroContext(held.context);
  EXPECT_EQ(PutSafetyLevelProperty(u"untrusted"), S_OK);
  EXPECT_EQ(CurrentMacroSafetyLevel(), 2);
  EXPECT_EQ(PutSafetyLevelProperty(u"trusted"), S_OK);
  EXPECT_EQ(CurrentMacroSafetyLevel(), 3);
  // A request above the ceiling still succeeds and is cut to it: 4 asked, 3 given.
  EXPECT_EQ(PutSafetyLevelProperty(u"Highly Trusted"), S_OK);
  EXPECT_EQ(CurrentMacroSafetyLevel(), 3);
  EXPECT_EQ(PutSafetyLevelProperty(u"Fully Trusted"), E_INVALIDARG);
  EXPECT_EQ(PutSafetyLevelProperty(nullptr), E_INVALIDARG);
  BSTR name = nullptr;
  EXPECT_EQ(GetSafetyLevelProperty(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Trusted");
  SysFreeString(name);
  EXPECT_EQ(GetSafetyLevelProperty(nullptr), E_POINTER);
  // Cleared while the context is still alive, so the thread does not keep a pointer to it once
  // held releases it.
  ThreadLocal::setMacroContext(nullptr);
}

}  // namespace
}  // namespace norvane::scripting
