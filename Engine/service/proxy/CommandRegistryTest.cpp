// The engine's command registry, as the engine's start-up fills it, holds
// exactly the numbers of the command table: every command a client may
// send has its descriptor, and nothing else is registered; and a command
// that changes its own conversation keeps that conversation while it waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::engine {
namespace {

const std::vector<uint16_t> kCommandTable = {
    25,   27,   51,   67,   69,   81,   93,   95,   101,  103,  105,  111,  113,  119,  121,
    123,  125,  127,  131,  135,  137,  139,  141,  145,  147,  155,  157,  159,  161,  171,
    173,  175,  179,  189,  197,  201,  203,  207,  213,  217,  225,  263,  265,  267,  269,
    275,  1005, 1009, 1017, 1023, 1031, 1035, 1039, 1041, 1043, 1045, 1049, 1051, 1053, 1055,
    1065, 1075, 1077, 1079, 1087, 1089, 1115, 1117, 1133, 1149, 1151, 1153, 1163, 1165, 1167,
    1169, 1177, 1183, 1185, 1187, 1191, 1195, 1199, 1205, 1215, 1219, 1221, 1223, 1233, 1235,
    1237, 1259, 1261, 1277, 9097, 9099, 9129, 9193, 9999,
};

TEST(CommandRegistry, TheEngineRegistersEveryNumberOfTheCommandTableAndNoOther) {
  ASSERT_EQ(kCommandTable.size(), 99u);
  RegisterServiceCommands();
  RegisterProxyCommands();
  std::vector<uint16_t> registered = RegisteredNumbers();
  std::sort(registered.begin(), registered.end());
  std::vector<uint16_t> missing;
  std::set_difference(kCommandTable.begin(), kCommandTable.end(), registered.begin(),
                      registered.end(), std::back_inserter(missing));
  std::vector<uint16_t> extra;
  std::set_difference(registered.begin(), registered.end(), kCommandTable.begin(),
                      kCommandTable.end(), std::back_inserter(extra));
  for (uint16_t n : missing) ADD_FAILURE() << "not registered: " << n;
  for (uint16_t n : extra) ADD_FAILURE() << "registered beyond the table: " << n;
}

// A client may close a conversation (or say goodbye) right after a change
// that has no reply; the close is handled as it arrives, and the queue scan
// would drop the waiting change unless its entry holds the conversation.
TEST(CommandRegistry, EveryChangeOfItsOwnConversationHoldsItWhileItWaits) {
  RegisterServiceCommands();
  RegisterProxyCommands();
  const uint16_t changes[] = {
      wire::C_RECORD_MARK_DELETED,
      wire::C_FORMAT_SAVE_APPEARANCE,
      wire::C_KEEP,
      wire::C_FORMAT_MARK_DELETED,
      wire::C_PROFILE_DELETE,
      wire::C_PROFILE_SAVE,
      wire::C_DESCRIPTION_SET,
      wire::C_INIDATA_SET_ITEM,
      wire::C_INIDATA_SET_SECTION,
      wire::C_SPELLING_ADD_WORDS,
      wire::C_MACRO_SAVE,
  };
  for (uint16_t number : changes) {
    const auto* row = dynamic_cast<const TableDescriptor*>(&FindDescriptor(number));
    ASSERT_NE(row, nullptr) << wire::MessageName(number);
    EXPECT_NE(row->row().holds & kHoldsTarget, 0) << wire::MessageName(number);
  }
}

}  // namespace
}  // namespace norvane::engine
