// The link between an open format file and the database it describes.

#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane::formats {

// Names the database to the server by sending its conversation's id over the format file's own
// conversation. With either conversation absent there is no id to send or no way to send it, and
// the call does nothing.
void FormatFile::linkDatabase(LFCB* database) {
  if (!conversation_ || !database || !database->conversation) return;
  const std::vector<std::uint8_t> link =
      wire::BuildFmtFileDatabaseLinkCommand(0, database->conversation->convId());
  // A result of 0 counts as not sent. It is only traced, as the method returns nothing.
  if (conversation_->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0) == 0)
    TraceLog(2, 0, "C_FMTFILE_DATABASE_LINK not sent");
}

}  // namespace norvane::formats
