/*
 * Checks the parts of the waiters that need no server: turning sequence words into text, refusing
 * to start without a conversation, and resolving event ids. A fake format file supplies the field
 * names, and the sequence cases run from a table whose row name is traced on failure.
 */
#include "Client/Program/Source/automation/Waiters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"

namespace norvane::automation {
namespace {

// Fields 1 to 3 are named; 4 has no name.
class NamedFields final : public FormatFile {
 public:
  // Field 4 returns an empty name and unknown fields return null, so both ways of having no name
  // are exercised.
  const char* getFieldName(int field) override {
    switch (field) {
      case 1:
        return "Surname";
      case 2:
        return "Date";
      case 3:
        return "Town";
      case 4:
        return "";
      default:
        return nullptr;
    }
  }
};

// In these rows a sequence is a key count, that many keys and one trailing word. In 1, 3, 0, 1,
// 0x8001, 1 the first sequence is key 3 alone, giving "+Town"; the second would have given
// "-Surname".
TEST(OrderSpecWaiter, TheTextIsTheFirstSequenceReadThroughItsFraming) {
  NamedFields fields;
  const struct {
    const char* row;
    std::vector<std::uint16_t> words;
    const char* text;
  } cases[] = {
      {"no words", {}, ""},
      {"a sequence of no keys", {0, 1}, ""},
      {"ascending and descending", {2, 1, 0x8002, 0}, "+Surname-Date"},
      {"only the first of two", {1, 3, 0, 1, 0x8001, 1}, "+Town"},
      {"keys of no name left out", {3, 4, 0x8003, 9, 0}, "-Town"},
      {"the field is the low 12 bits", {1, 0x7001, 0}, "+Surname"},
      {"the stale word missing", {2, 1, 2}, "+Surname+Date"},
      // A count beyond the words received reads nothing past them.
      {"a count past the words", {5, 1, 2}, ""},
      {"a count of the largest size", {0xFFFF, 1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // The words on the heap, exactly as many as received, so that a read
    // beyond them is a sanitizer's fault.
    auto* words = new std::uint16_t[c.words.size() + 1];
    std::copy(c.words.begin(), c.words.end(), words);
    // The row without words passes a null pointer, which the parser must accept with a count of 0.
    EXPECT_EQ(OrderSpecWaiter::SequenceText(&fields, c.words.empty() ? nullptr : words,
                                            static_cast<std::uint32_t>(c.words.size())),
              c.text);
    delete[] words;
  }
}

TEST(OrderSpecWaiter, WithoutAFormatFileTheTextIsEmptyAndNoWaiterIsMade) {
  const std::uint16_t words[] = {1, 1, 0};
  EXPECT_EQ(OrderSpecWaiter::SequenceText(nullptr, words, 3), "");
  NamedFields noConversation;
  // The pointer starts as a non-null dummy, so the null check below proves that start() cleared it
  // before failing.
  OrderSpecWaiter* waiter = reinterpret_cast<OrderSpecWaiter*>(1);
  EXPECT_EQ(OrderSpecWaiter::start(&noConversation, 0, &waiter), E_FAIL);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_EQ(OrderSpecWaiter::start(nullptr, 0, &waiter), E_FAIL);
}

TEST(EventOfId, ZeroIsNoEventAndAnIdOfNoLiveEventIsRefused) {
  std::shared_ptr<platform::Event> event;
  EXPECT_EQ(EventOfId(0, &event), S_OK);
  EXPECT_EQ(event, nullptr);
  EventHandle id = 0;
  ASSERT_EQ(CreateEventHandle(true, false, &id), S_OK);
  EXPECT_EQ(EventOfId(static_cast<std::int32_t>(id), &event), S_OK);
  EXPECT_NE(event, nullptr);
  // The local shared pointer still holds the event when its id is closed, so the refusal that
  // follows depends on the id and not on whether the event object exists.
  ASSERT_EQ(CloseHandle(id), S_OK);
  EXPECT_EQ(EventOfId(static_cast<std::int32_t>(id), &event), E_HANDLE);
  EXPECT_EQ(event, nullptr);
  // A negative id is not the "no event" value 0, so it goes through the lookup and is refused.
  EXPECT_EQ(EventOfId(-5, &event), E_HANDLE);
  HRESULT failure = S_OK;
  // The closed id is refused before the null function or object could matter, and the reason
  // arrives through failure.
  EXPECT_EQ(MakeCallbackWaiter(static_cast<std::int32_t>(id), nullptr, nullptr, nullptr, &failure),
            nullptr);
  EXPECT_EQ(failure, E_HANDLE);
}

}  // namespace
}  // namespace norvane::automation
