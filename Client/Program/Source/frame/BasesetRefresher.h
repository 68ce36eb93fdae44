#pragma once
// Fetches a database's baseset again after its server rebuilt it, and
// tells the frame (message 1036, broadcast to the record windows) so that
// the windows on the database show the records it now holds. Each open
// database conversation makes one on the first rebuild report and keeps it
// until the conversation goes (RebuiltDatabaseSink).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

// To the application's main window: wParam the database conversation,
// lParam the new baseset (a BMCB the receiver takes a use of to keep it).
inline constexpr std::uint32_t kFrameDatabaseRebuilt = 1036;

class BasesetRefresher final : public RebuiltDatabaseSink, public CommandSink {
 public:
  explicit BasesetRefresher(ROpenDataFile* conversation) : conversation_(conversation) {}
  BasesetRefresher(const BasesetRefresher&) = delete;
  BasesetRefresher& operator=(const BasesetRefresher&) = delete;
  ~BasesetRefresher() override { drop(); }

  // Drops a fetch still held and starts a new one: its status (pending,
  // or how it ended), the prerun's failure, or 0 when memory runs out.
  std::int32_t refresh() override;
  void onCommandComplete(Command* command) override;
  bool canInteract() override { return false; }

  // The fetch in flight; null when none.
  selection::BasesetCommand* command() const { return command_; }

 private:
  void drop();

  ROpenDataFile* conversation_;
  selection::BasesetCommand* command_ = nullptr;
};

// Makes every database conversation refresh its baseset after a rebuild.
void InstallBasesetRefresher();

}  // namespace norvane
