#pragma once
// The engine's end of one client link as far as it is built yet: the
// link's shared memory and its listener window (class
// "NorvaneActualPollableItem"), which receives 1124 and 1125. Until the link
// connection and its message parsing take over, a link sends every byte it
// reads straight back, so a client can see bytes travel both ways.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/shared/MemoryCommunication.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::engine {

inline constexpr const char* kListenerWindowClass = "NorvaneActualPollableItem";

class EngineLink {
 public:
  // Creates the listener window, binds it to the shared memory and keeps the
  // link in the list of open links. On failure *errorText says why and the
  // memory is destroyed with the attempt.
  static EngineLink* attach(std::unique_ptr<link::MemoryCommunication> memory, std::string* errorText);

  // Destroys every open link; their close notifications are dropped first,
  // as the process ends without giving anything back.
  static void closeAll();
  static size_t openCount();

  ~EngineLink();
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  link::MemoryCommunication& memory() { return *memory_; }

 private:
  EngineLink() = default;
  static LResult listenerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
  // Reads what has arrived and sends what is waiting; ends the link when
  // its incoming ring is closed and drained.
  void service();
  void flush();
  void end();

  WindowHandle window_ = 0;
  std::unique_ptr<link::MemoryCommunication> memory_;
  std::vector<uint8_t> unsent_;
  bool ending_ = false;
};

}  // namespace norvane::engine
