#pragma once
// `engine-probe raw`: a byte-level client for conformance checks. It brings
// a link up as the client does, then sends every message of its input as it
// is given and prints every message the engine sends back.
//
// Input, one line at a time from stdin (RawLine.h): a whole command message in hex, or
// "wait MS". Each message goes out unchanged, as C_CHUNK_1/C_CHUNK_N when it
// is longer than the client's 500-byte limit. Output: one line per reply,
// put together from its chunks (FormatReplyLine). At the end of the input
// the probe waits up to 5 s for the last message's answer, says C_GOODBYE
// for every session the engine opened, and ends. Malformed lines are
// reported on the error stream with their line number and skipped.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/service/shared/MessageChunks.h"
#include "Engine/service/shared/ProbeLink.h"

namespace norvane::probe {

// How long the end of the input waits for the last message's answer, and
// the goodbye for the link to close.
inline constexpr uint32_t kRawFinalWaitMs = 5000;
// How long the link is served at a time while no input is there.
inline constexpr uint32_t kRawIdlePumpMs = 20;

// The raw mode over its own link, reading the descriptor `input`; 0 once the
// input is done, 1 when the link did not come up.
int RunRawMode(int input, std::FILE* output, std::FILE* errors);

// The lines of a descriptor, read only when it has bytes, so that a driver
// that waits for a reply before it writes on is served.
class InputLines {
 public:
  explicit InputLines(int fd);
  // The next whole line without its newline; at the end of the input also
  // a last line that has none.
  std::optional<std::string> next();
  // Reads what the descriptor holds now; false when it held nothing.
  bool readAvailable();
  bool atEnd() const { return atEnd_; }

 private:
  int fd_;
  std::string pending_;
  bool atEnd_ = false;
};

// One raw exchange on an open link.
//
// REQUIRES: one thread, the one that runs the link.
class RawSession {
 public:
  RawSession(ProbeLink& link, std::FILE* output, std::FILE* errors);

  // Sends the bytes as they are; false when the link did not take them.
  bool send(const std::vector<uint8_t>& message);
  // Prints what comes within ms; with untilAnswered, only until the last
  // message sent has had its answer. Ends early when the link closes.
  void collect(uint32_t ms, bool untilAnswered);
  // C_GOODBYE for every open session, then what comes until the link closes.
  void finish();

  // The link closed or its stream can no longer be read.
  bool ended() const { return ended_; }

 private:
  void take(const std::vector<uint8_t>& message);
  void print(const std::vector<uint8_t>& message);
  void expectAnswerOf(const std::vector<uint8_t>& message);

  ProbeLink& link_;
  std::FILE* output_;
  std::FILE* errors_;
  wire::ReplyChunkAssembler chunks_;
  uint32_t nextChunkNumber_ = 1;
  std::set<uint16_t> sessions_;  // client ids with an S_HALLO and no goodbye
  bool ended_ = false;
  bool saidGoodbye_ = false;

  // The answer that ends the exchange of the last message sent: S_HALLO
  // with the hello number for a C_HALLO, else a final reply (9000-9999) of
  // its conversation, for its client id.
  bool answerKnown_ = false;
  bool answered_ = true;
  bool awaitHello_ = false;
  uint16_t awaitedClient_ = 0;
  uint32_t awaitedConversation_ = 0;
};

}  // namespace norvane::probe
