#pragma once
// Rebuilding a database through the engine as a client would: the format
// file and the database opened as conversations, C_REBUILDFIL_START, pass 1
// (its counts in S_REBUILDFIL_ENDPASS1) and pass 2 (S_END). Progress and
// the rebuild notices are passed over.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/service/shared/RebuildMessages.h"

namespace norvane::probe {

class ProbeLink;

struct RebuildResult {
  int32_t failCode = 0;  // 0, an S_FAIL code, or -1 when no answer came
  std::string failedStep;
  wire::RebuildPass1Counts pass1;
  bool pass2Ended = false;
};

// Runs both passes on the open data-file conversation with the options of
// pass 1, using the conversation numbers from `first` on.
RebuildResult RunRebuild(ProbeLink& link, uint32_t database, uint32_t options, uint32_t first);

// A database a killed engine left, opened again over link (format file on
// formatConversation, data file on the next number) and rebuilt with
// RunRebuild's numbers from `first`: whether it opened, the warning bits
// of its open reply and the rebuild's result.
struct ReopenedRebuild {
  bool opened = false;
  uint32_t warnings = 0;
  RebuildResult result;
};
ReopenedRebuild ReopenAndRebuild(ProbeLink& link, const std::string& base,
                                 uint32_t formatConversation, uint32_t first);

// The next reply on the conversation (others are passed over); empty when
// none came.
std::vector<uint8_t> ReplyOn(ProbeLink& link, uint32_t conversation);
// The numbers of the replies on the conversation until one of `last` or
// S_FAIL.
std::vector<uint16_t> RepliesUntil(ProbeLink& link, uint32_t conversation, uint16_t last);

// Says on standard error when an S_DATAFILE_OPEN reply tells that the
// database was marked in use or as needing a rebuild.
void TellOpenWarnings(const std::string& path, const std::vector<uint8_t>& reply);

}  // namespace norvane::probe
