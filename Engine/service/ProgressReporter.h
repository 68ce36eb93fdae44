#pragma once
// Progress replies of a long command. A reporter belongs to one command and
// keeps one prepared reply for the command's own conversation: the number at
// wire offset 10 and a 32-bit report counter at 14 that starts at 0 and goes
// up after every report. Each report sends a copy of the prepared reply and
// restarts the reporter's pacer, so that ProgressDue on that pacer answers
// true at most once every 800 ms after it.
//
// REQUIRES: the engine's main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/service/Client.h"

namespace norvane::engine {

class ProgressReporter {
 public:
  // A prepared reply of `capacity` bytes (at least the reply header).
  ProgressReporter(Client* client, uint32_t conversation, uint16_t replyNumber, size_t capacity);
  virtual ~ProgressReporter() = default;
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Stores the value and sends one report.
  virtual void report(uint32_t value) = 0;

  ProgressPacer& pacer() { return pacer_; }
  // The counter the next report carries.
  uint32_t reportCount() const;
  Client* client() const { return client_; }
  uint32_t conversation() const;

 protected:
  // Sends a copy of the first `length` bytes of the prepared reply (never
  // more than it holds), counts the report and restarts the pacer.
  void send(size_t length);
  uint8_t* bytes() { return message_.data(); }
  const uint8_t* bytes() const { return message_.data(); }
  size_t capacity() const { return message_.size(); }

 private:
  ProgressPacer pacer_;
  Client* client_;
  std::vector<uint8_t> message_;
};

}  // namespace norvane::engine
