#pragma once
// For tests: a progress display without a window whose operations do
// nothing and answer 0 (it may be cancelled); a test overrides what it
// watches, or takes the display that records texts and positions.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/services/commands/ProgressDisplay.h"

namespace norvane {

class StubProgressDisplay : public ProgressDisplay {
 public:
  int canCancel() override { return 1; }
  void begin(std::uint32_t) override {}
  void end() override {}
  int isActive() override { return 0; }
  WindowHandle window() override { return 0; }
  void resetState() override {}
  void setMode(std::int32_t) override {}
  void setFormatFile(FormatFile*) override {}
  WindowHandle setOwner(WindowHandle owner) override { return owner; }
  void setTotal(std::int32_t) override {}
  void setDone(std::int32_t) override {}
  int show(int) override { return 0; }
  int showBar(int) override { return 0; }
  int showCancel(int) override { return 0; }
  void setTextFormat(std::uint32_t, ...) override {}
  void setText(const char*) override {}
  void setTitleFromDialog(std::uint32_t) override {}
  void setTermText(const std::uint8_t*, std::int32_t) override {}
  int getText(char*) override { return 0; }
  int report(int) override { return 0; }
  void restartTimer() override {}
  int reportDue() override { return 0; }
  int pumpMessages() override { return 0; }
  void placeOver(WindowHandle, int, int) override {}
};

// Records the texts and positions it is given; reports a cancel when told.
class WatchedProgressDisplay : public StubProgressDisplay {
 public:
  void setText(const char* text) override { texts.emplace_back(text); }
  void setDone(std::int32_t done) override { positions.push_back(done); }
  int isCancelled() override { return cancelled; }
  std::vector<std::string> texts;
  std::vector<std::int32_t> positions;
  int cancelled = 0;
};

}  // namespace norvane
