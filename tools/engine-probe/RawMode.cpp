/*
 * Sends hand-written messages to the engine and prints whatever comes back, all on one thread.
 * RunRawMode alternates between two sources: parsed input lines, which send a message or wait, and
 * the link, which is served whenever no input is ready. What arrives goes from collect through
 * take, which joins chunks, to print. Besides writing the line, print updates the set of open
 * sessions and the answered flag. That flag lets the last wait end early, and the set tells finish
 * whom to say goodbye for.
 */
#include "tools/engine-probe/RawMode.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/TickCount.h"
#include "tools/engine-probe/RawLine.h"

namespace norvane::probe {
namespace {

// Reads two bytes at a fixed offset without a check, so callers test the message against a header
// size first.
uint16_t clientOf(const std::vector<uint8_t>& m) {
  return getLe16(m.data() + wire::kClientIdOffset);
}

}  // namespace

RawSession::RawSession(ProbeLink& link, std::FILE* output, std::FILE* errors)
    : link_(link), output_(output), errors_(errors) {}

bool RawSession::send(const std::vector<uint8_t>& message) {
  // Replaces what was awaited before: only the answer to the newest message can end a wait.
  expectAnswerOf(message);
  if (message.size() <= wire::kClientMessageLimit) return link_.sendMessage(message);
  // Cut as the client cuts: the chunks carry the bytes and nothing in them
  // is checked, so the engine sees an inner length that disagrees.
  const uint32_t chunkNumber = nextChunkNumber_++;
  uint32_t chunked = 0;
  // The variable chunked carries the progress from one call to the next, and all chunks of a
  // message share one chunk number. A 600-byte message goes out as two chunks.
  while (std::optional<std::vector<uint8_t>> chunk =
             wire::nextCommandChunk(message, chunkNumber, &chunked)) {
    if (!link_.sendMessage(*chunk)) return false;
  }
  return true;
}

// Only the fields the probe needs to know when to stop waiting are read, and
// only when the message is long enough to hold them.
void RawSession::expectAnswerOf(const std::vector<uint8_t>& message) {
  // A message too short for a command header has no known answer, so answered_ stays false and a
  // wait for it runs its full time unless the link ends.
  answerKnown_ = message.size() >= wire::kCommandHeaderSize;
  answered_ = false;
  if (!answerKnown_) return;
  awaitedClient_ = clientOf(message);
  awaitedConversation_ = getLe32(message.data() + wire::kCommandConversationOffset);
  awaitHello_ = wire::messageNumber(message) == wire::C_HALLO;
  if (wire::messageNumber(message) == wire::C_GOODBYE) {
    // The engine does not answer a goodbye.
    sessions_.erase(awaitedClient_);
    // With the session also forgotten, finish sends no second goodbye for this client and the last
    // wait returns at once.
    answered_ = true;
  }
}

void RawSession::collect(uint32_t ms, bool untilAnswered) {
  const uint64_t deadline = MonotonicMilliseconds() + ms;
  while (!ended_ && !(untilAnswered && answered_)) {
    const uint64_t now = MonotonicMilliseconds();
    // Past the deadline the wait is 0 instead of wrapping round, and the loop goes on until a
    // receive times out. So collect(0, false) still prints messages that are already there.
    const uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
    std::vector<uint8_t> message;
    switch (link_.receiveWire(&message, left)) {
      case WireReceive::kMessage:
        take(message);
        break;
      case WireReceive::kTimedOut:
        return;
      case WireReceive::kClosed:
        // After finish has sent its goodbyes a closed link is the expected end, so it is reported
        // only before that.
        if (!saidGoodbye_) std::fprintf(errors_, "link closed by the engine\n");
        ended_ = true;
        break;
      case WireReceive::kDamaged:
        std::fprintf(errors_, "a reply head gives a length below 10 bytes: reading stops\n");
        ended_ = true;
        break;
    }
  }
}

void RawSession::take(const std::vector<uint8_t>& message) {
  const uint16_t number = wire::messageNumber(message);
  if (number != wire::S_CHUNK_1 && number != wire::S_CHUNK_N) {
    print(message);
    return;
  }
  std::vector<uint8_t> whole;
  // A pending chunk prints nothing, and the reply appears once, when its last chunk completes it.
  // Ignored and refused chunks leave the switch and are printed raw, so the output still shows
  // them.
  switch (chunks_.accept(message.data(), message.size(), &whole)) {
    case wire::ChunkResult::kComplete:
      print(whole);
      return;
    case wire::ChunkResult::kPending:
      return;
    case wire::ChunkResult::kIgnored:
      std::fprintf(errors_, "a chunk of no open reply came; shown as it is\n");
      break;
    case wire::ChunkResult::kRefused:
      std::fprintf(errors_, "a damaged reply chunk came; shown as it is\n");
      break;
  }
  print(message);
}

void RawSession::print(const std::vector<uint8_t>& message) {
  std::fprintf(output_, "%s\n", FormatReplyLine(message).c_str());
  std::fflush(output_);
  // A short message has been shown by now, but the fields read below need a whole reply header.
  if (message.size() < wire::kReplyHeaderSize) return;
  const uint16_t number = wire::messageNumber(message);
  const uint16_t client = clientOf(message);
  if (number == wire::S_HALLO) sessions_.insert(client);
  if (number == wire::S_GOODBYE) sessions_.erase(client);
  if (!answerKnown_ || client != awaitedClient_) return;
  // A goodbye from the engine ends the wait whatever its conversation, since the awaited client is
  // gone.
  if (number == wire::S_GOODBYE) {
    answered_ = true;
  } else if (wire::replyConversation(message) == awaitedConversation_) {
    // Once set, the flag survives later replies on the same conversation that are not final.
    answered_ =
        answered_ || (awaitHello_ ? number == wire::S_HALLO : wire::isFinalOrLinkNumber(number));
  }
}

void RawSession::finish() {
  if (ended_) return;
  saidGoodbye_ = true;
  // With no session open there is nobody to say goodbye for, and waiting for the link to close is
  // skipped.
  if (sessions_.empty()) return;
  const std::set<uint16_t> open = sessions_;
  for (uint16_t client : open) {
    if (!link_.sendMessage(wire::MessageWriter::command(wire::C_GOODBYE, 0).finish(client))) return;
  }
  // The engine closes the link when its last client has left.
  collect(kRawFinalWaitMs, false);
}

InputLines::InputLines(int fd) : fd_(fd) {}

std::optional<std::string> InputLines::next() {
  const size_t end = pending_.find('\n');
  // A piece without a newline is held back until the input has ended. From "ab\ncd" the first call
  // gives "ab", while "cd" waits for its newline or the end.
  if (end == std::string::npos && !(atEnd_ && !pending_.empty())) return std::nullopt;
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end == std::string::npos ? std::string::npos : end + 1);
  return line;
}

bool InputLines::readAvailable() {
  if (atEnd_) return false;
  pollfd p{fd_, POLLIN, 0};
  // A timeout of 0 keeps this from blocking, so the caller can go back to serving the link.
  if (::poll(&p, 1, 0) <= 0) return false;
  char buffer[65536];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  // An interrupted read is no end of input; true makes the caller try again at once.
  if (n < 0 && errno == EINTR) return true;
  // Reading 0 bytes and any other read error both count as the end of the input.
  if (n <= 0) {
    atEnd_ = true;
  } else {
    pending_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

int RunRawMode(int input, std::FILE* output, std::FILE* errors) {
  ProbeLink link;
  const HRESULT result = link.open();
  if (FAILED(result)) {
    std::fprintf(errors, "link start failed: 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  std::fprintf(errors, "link %u up: engine process %d\n", link.counter(),
               static_cast<int>(link.enginePid()));
  RawSession session(link, output, errors);
  InputLines lines(input);
  unsigned lineNumber = 0;
  while (!session.ended()) {
    const std::optional<std::string> text = lines.next();
    if (!text) {
      // Tested only after next() gave nothing, so a last line without a newline is still handled.
      if (lines.atEnd()) break;
      // While no input is there, what the engine sends is shown at once.
      if (!lines.readAvailable()) session.collect(kRawIdlePumpMs, false);
      continue;
    }
    // Blank and malformed lines count too, so reported numbers match the input.
    ++lineNumber;
    const RawLine line = ParseRawLine(*text);
    switch (line.kind) {
      case RawLineKind::kBlank:
        break;
      case RawLineKind::kMalformed:
        std::fprintf(errors, "line %u: %s\n", lineNumber, line.error.c_str());
        break;
      case RawLineKind::kWait:
        session.collect(line.waitMs, false);
        break;
      case RawLineKind::kMessage:
        if (!session.send(line.bytes))
          std::fprintf(errors, "line %u: the link took no more bytes\n", lineNumber);
        // Shows replies that are already in without delaying the next line.
        session.collect(0, false);
        break;
    }
  }
  // Returns at once if no message was ever sent, because answered_ starts out true.
  session.collect(kRawFinalWaitMs, true);
  session.finish();
  link.close();
  return 0;
}

}  // namespace norvane::probe
