/*
 * Plays the server for a format file's macro lists: hand-built messages are dispatched to it, and
 * the requests it queues are taken with sent() and checked. The fixture's load() runs one complete
 * list request, after which item() finds entries by name for the test to act on. List entries
 * travel on the conversation of the list request, while contents and flush notices arrive on the
 * file's own. Since the counts of sent messages are exact, a test has to take earlier requests out
 * of the queue before counting later ones.
 */
#include "Client/Program/Source/serverlink/MacroListRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Hash64.h"

namespace norvane {
namespace {

using namespace formattest;
using linktest::numberOf;

// Puts a zero byte after each entry, the last one included: {"Daily", "/"} becomes the 8 bytes of
// "Daily", 0, "/", 0.
Message EntryList(std::uint32_t to, const std::vector<std::string>& entries) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& e : entries) {
    bytes.insert(bytes.end(), e.begin(), e.end());
    bytes.push_back(0);
  }
  return wire::BuildNameListReply(to, bytes);
}

struct Listed {
  std::string name;
  bool folder;
};

// Copies the items in link order, so tests can check by index the order in which entries were
// added.
std::vector<Listed> ItemsOf(const MacroList& list) {
  std::vector<Listed> out;
  for (MacroListItem* item = list.firstItem(); item != nullptr; item = item->next()) {
    out.push_back({item->name(), item->isFolder()});
  }
  return out;
}

// Loads the database list through real messages, so each test starts from items made by the S_LIST
// path.
class MacroListTest : public QueuedFormatFile {
 protected:
  // The database list loaded from these S_LIST entries.
  void load(const std::vector<std::string>& entries) {
    // Which list is 0, the database's own. The reference handed out here is given back at the end.
    RListMacros* list = nullptr;
    ASSERT_EQ(file_->requestMacroList(&list, 0), kStatusOk);
    ASSERT_NE(list, nullptr);
    const std::vector<Message> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(numberOf(out[0]), wire::C_MACRO_LIST);
    // Entries come first, then S_END, which is what completes the request and marks the list
    // loaded.
    server_->dispatch(EntryList(list->convId(), entries));
    server_->dispatch(linktest::replyTo(list->convId(), wire::S_END));
    EXPECT_EQ(StatusState(list->status()), kStateDone);
    list->Release();
  }
  // Tests use the result unchecked, so the name has to be one that load() was given, with its
  // folder path.
  MacroListItemDatabase* item(const char* name) {
    return static_cast<MacroListItemDatabase*>(file_->databaseMacros().findItem(name));
  }
};

TEST_F(MacroListTest, FoldersAreWalkedByTheirEntriesAndALoneSlashLeavesOne) {
  // "Reports/" makes a folder and enters it, so "Monthly" becomes "Reports/Monthly". The lone "/"
  // steps back out, which leaves "Daily" at the top without a prefix.
  load({"Reports/", "Monthly", "/", "Daily"});
  const std::vector<Listed> items = ItemsOf(file_->databaseMacros());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "Reports");
  EXPECT_TRUE(items[0].folder);
  EXPECT_EQ(items[1].name, "Reports/Monthly");
  EXPECT_FALSE(items[1].folder);
  EXPECT_EQ(items[2].name, "Daily");
  EXPECT_TRUE(file_->databaseMacros().loaded());
  // Loaded and not stale: asking again sends nothing.
  RListMacros* again = nullptr;
  EXPECT_EQ(file_->requestMacroList(&again, 0), kStatusOk);
  EXPECT_EQ(again, nullptr);
  EXPECT_TRUE(sent().empty());
  // The group list needs a server above level 16; this one is 19.
  EXPECT_EQ(file_->requestMacroList(&again, 1), kStatusOk);
  // The two lists load separately: the database list being loaded does not spare the group list
  // its request.
  ASSERT_NE(again, nullptr);
  again->Release();
}

TEST_F(MacroListTest, AFlushMarksOnlyTheItemWhoseHashItIs) {
  load({"Daily", "Weekly"});
  // The hash is taken over the full name with its "./" prefix, not over the bare list name.
  const std::uint8_t daily = HashNameByte("./Daily");
  // A one-byte hash can be the same for two names, and then one notice would mark both items. The
  // test needs two names that differ.
  ASSERT_NE(daily, HashNameByte("./Weekly"));
  // At most two values are excluded, so the search ends at 0, 1 or 2.
  std::uint8_t other = 0;
  while (other == daily || other == HashNameByte("./Weekly")) {
    ++other;
  }
  server_->dispatch(wire::BuildMacroFlushCacheNotice(file_->convId(), other));
  EXPECT_EQ(item("Daily")->itemFlags(), 0u);
  EXPECT_EQ(item("Weekly")->itemFlags(), 0u);
  server_->dispatch(wire::BuildMacroFlushCacheNotice(file_->convId(), daily));
  // Exactly kStale: no contents were asked for, so neither request flag is set.
  EXPECT_EQ(item("Daily")->itemFlags(), MacroListItemDatabase::kStale);
  EXPECT_EQ(item("Weekly")->itemFlags(), 0u);
}

TEST_F(MacroListTest, ContentsAskedTwiceBeforeTheReplyGoOutOnceAndTheReplyFillsTheItem) {
  load({"Daily"});
  MacroListItemDatabase* daily = item("Daily");
  char* description = nullptr;
  char* text = nullptr;
  IRConv* waiter = nullptr;
  EXPECT_EQ(daily->getContents(&description, &text, &waiter), S_OK);
  ASSERT_NE(waiter, nullptr);
  IRConv* second = nullptr;
  // The second call joins the request under way. It returns the same waiter with a reference of
  // its own, hence the two releases below.
  EXPECT_EQ(daily->getContents(&description, &text, &second), S_OK);
  EXPECT_EQ(second, waiter);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  const std::optional<wire::MacroGetCommand> get = wire::ParseMacroGetCommand(out[0]);
  ASSERT_TRUE(get);
  // One message carries both wishes, the text and the description.
  EXPECT_EQ(get->name, "./Daily");
  EXPECT_EQ(get->flags, wire::kMacroGetBody | wire::kMacroGetDescription);

  wire::MacroGetReply reply;
  reply.conversation = file_->convId();
  reply.flags = wire::kMacroGetBody | wire::kMacroGetDescription | wire::kMacroGetFound;
  reply.name = "./Daily";
  reply.description = "every day";
  reply.body = "Sub Main";
  // Dispatched to the file's conversation, which finds the item by name. The waiter is completed
  // through the item and not by a message of its own.
  server_->dispatch(wire::BuildMacroGetReply(reply));
  EXPECT_EQ(StatusState(waiter->status()), kStateDone);
  waiter->Release();
  second->Release();
  // Held now: copies without a request.
  EXPECT_EQ(daily->getContents(&description, &text, nullptr), S_OK);
  ASSERT_NE(description, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(description, "every day");
  EXPECT_STREQ(text, "Sub Main");
  // The strings are copies on the private heap and belong to the caller.
  PrivateHeapFree(description);
  PrivateHeapFree(text);
  EXPECT_TRUE(sent().empty());
}

TEST_F(MacroListTest, AContentsReplyWhoseLengthsRunPastItFailsTheFileReadAndChangesNothing) {
  load({"Daily"});
  char* text = nullptr;
  IRConv* waiter = nullptr;
  // A null description pointer means only the text is asked for.
  ASSERT_EQ(item("Daily")->getContents(nullptr, &text, &waiter), S_OK);
  ASSERT_NE(waiter, nullptr);
  // Takes the first request out of the queue, so that the count at the end sees only the repeated
  // one.
  sent();
  wire::MacroGetReply reply;
  reply.conversation = file_->convId();
  reply.flags = wire::kMacroGetBody | wire::kMacroGetFound;
  reply.name = "./Daily";
  reply.body = "Sub Main";
  Message damaged = wire::BuildMacroGetReply(reply);
  // Claims 5000 bytes in a reply whose body is the 8 bytes of "Sub Main".
  putLe32(damaged.data() + 23, 5000);
  server_->dispatch(damaged);
  EXPECT_EQ(item("Daily")->text(), nullptr);
  // Whoever waits for the text is told the reply could not be read.
  EXPECT_EQ(ConvStatusToHResult(waiter->status()), hresultFrom(0x800480E4u));
  waiter->Release();
  // A later read asks again.
  IRConv* again = nullptr;
  // The failed request no longer counts as pending, so this call sends a new one instead of
  // joining the old waiter.
  ASSERT_EQ(item("Daily")->getContents(nullptr, &text, &again), S_OK);
  EXPECT_EQ(sent().size(), 1u);
  again->Release();
}

TEST_F(MacroListTest, DeletingAMacroAsksForModeSixteenAndAFolderIsRenamedAway) {
  load({"Reports/", "Monthly", "/", "Daily"});
  IRConv* lock = nullptr;
  ASSERT_EQ(item("Daily")->openForEdit(&lock, false, false, true), S_OK);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  const std::optional<wire::MacroEditStartCommand> start = wire::ParseMacroEditStartCommand(out[0]);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->flags, wire::kMacroEditDelete);
  EXPECT_EQ(start->name, "./Daily");
  EXPECT_EQ(start->formatFile, file_->convId());
  // Gives back only the test's reference. The item keeps its own hold on the lock request, which
  // save() needs next.
  lock->Release();
  EXPECT_EQ(item("Daily")->save("d", "t"), S_OK);
  out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(numberOf(out[0]), wire::C_MACRO_SAVE);
  // The first save used up the lock, so a second one without a new openForEdit is refused.
  EXPECT_EQ(item("Daily")->save("d", "t"), E_UNEXPECTED);

  IRConv* rename = nullptr;
  // The same call on a folder takes no edit lock. It sends C_MACRO_RENAME at once, with an empty
  // new name standing for deletion.
  ASSERT_EQ(item("Reports")->openForEdit(&rename, false, false, true), S_OK);
  out = sent();
  ASSERT_EQ(out.size(), 1u);
  const std::optional<wire::MacroRenameCommand> gone = wire::ParseMacroRenameCommand(out[0]);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->oldName, "./Reports");
  EXPECT_EQ(gone->newName, "");
  rename->Release();
}

// The levels as the settings hold them: (host, database) to level.
std::vector<std::pair<std::string, int>> g_levels;
// Each lookup in order, so a test can count how often the lists really asked.
std::vector<std::string> g_asked;

int lookUpLevel(const char* host, const char* database) {
  const std::string key = std::string(host) + "|" + database;
  g_asked.push_back(key);
  for (const auto& [name, level] : g_levels) {
    if (name == key) return level;
  }
  // Differs from the levels the test expects (0, 1 and 4), so a wrongly built key shows as a wrong
  // level.
  return 2;
}

TEST_F(MacroListTest, TrustLevelIsAskedOncePerListByHostAndDatabase) {
  // The 0 given while no lookup is installed is not remembered: the same list asks once there is
  // one, and gets 4 below.
  EXPECT_EQ(file_->macroTrustLevel(file_->databaseMacros()), 0u);  // no lookup yet
  g_levels = {{"queue|/data/cards.fmt", 4}};
  g_asked.clear();
  InstallMacroTrustLookup(&lookUpLevel);
  EXPECT_EQ(file_->macroTrustLevel(file_->databaseMacros()), 4u);
  // A later change of the settings does not reach a list that has asked.
  g_levels = {{"queue|/data/cards.fmt", 1}};
  EXPECT_EQ(file_->macroTrustLevel(file_->databaseMacros()), 4u);
  // The group's list asks on its own.
  EXPECT_EQ(file_->macroTrustLevel(file_->groupMacros()), 1u);
  EXPECT_EQ(file_->macroTrustLevel(file_->groupMacros()), 1u);
  // Four calls after the installation but two lookups, one for each list, both with the same host
  // and database.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"queue|/data/cards.fmt", "queue|/data/cards.fmt"}));
  // The lookup is shared by the whole program, so it is taken out again for the tests that follow.
  InstallMacroTrustLookup(nullptr);
}

}  // namespace
}  // namespace norvane
