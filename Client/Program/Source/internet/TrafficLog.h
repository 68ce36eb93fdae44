#pragma once
// The traffic log of the internet objects: with [Debug] "Received" set to a
// non-zero number in the private ini file, every byte the Connection
// objects of the process send or receive goes to "qorvio.log" in the
// user's state folder, a file of the user's own (mode 0600), made afresh
// by the first ReadLine of the process and kept open for its life.
//
// Credentials never reach it: the argument of a PASS line, the initial
// response of an AUTH line and every line the client sends while the
// server goes on challenging (SMTP 334, POP3 "+ ") are written as
// "********".
//
// Any thread; one lock keeps the writes of different threads apart.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvane {

inline constexpr const char* kTrafficLogFileName = "qorvio.log";
inline constexpr const char* kMaskedText = "********";

// What one connection has sent so far, for the masking: whether it is in
// the middle of an authentication exchange.
class TrafficMask {
 public:
  // The bytes as they may be logged; every line (up to LF) is looked at.
  std::string maskSent(std::string_view bytes);
  // A line the server sent (without its end): a final reply ends the
  // exchange.
  void received(std::string_view line);
  bool inAuthentication() const { return inAuthentication_; }

 private:
  bool inAuthentication_ = false;
};

class TrafficLog {
 public:
  // The process's log, opened on the first call when the ini switch is on.
  static TrafficLog* checked();
  // The log the ini file at iniPath asks for, in stateFolder (made when
  // missing, owner-only); null when it asks for none or it cannot be made.
  static TrafficLog* openFromSettings(const char* iniPath, const std::string& stateFolder);
  // A log at path (tests, and checked()); null when it cannot be made.
  static TrafficLog* openAt(const std::string& path);
  ~TrafficLog();

  void write(const void* bytes, std::size_t length);
  const std::string& path() const { return path_; }

 private:
  TrafficLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace norvane
