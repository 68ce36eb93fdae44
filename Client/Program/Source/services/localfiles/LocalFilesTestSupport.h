#pragma once
// For the tests of the local files, their page cache, memory handles and
// the handle tracker: trace lines captured from a private trace log, alerts
// recorded, and the private ini file written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/LocalFileAlerts.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::testing_support {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A trace log of its own, without time stamps, category 0 on.
class TraceCapture {
 public:
  TraceCapture() : path_(testing_env::makeTempFolder("trace") + "/trace.log") {
    LogMask0 = 1;
    LogMask1 = 0;
    StartTraceLog(path_.c_str(), 0);
  }
  ~TraceCapture() { StopTraceLog(); }
  // The lines written so far (without line ends).
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(ReadWholeFile(path_));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  // The lines that start with prefix.
  std::vector<std::string> linesStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

 private:
  std::string path_;
};

class RecordingAlerts : public LocalFileAlerts {
 public:
  struct Box {
    std::string text;
    std::string caption;
    uint32_t style;
  };
  RecordingAlerts() { previous_ = SetLocalFileAlerts(this); }
  ~RecordingAlerts() override { SetLocalFileAlerts(previous_); }
  void errorLogLine(const char* line) override { logLines.emplace_back(line); }
  void messageBox(const char* text, const char* caption, uint32_t style) override {
    boxes.push_back({text, caption, style});
  }
  void breakpoint() override { ++breakpoints; }

  std::vector<std::string> logLines;
  std::vector<Box> boxes;
  int breakpoints = 0;

 private:
  LocalFileAlerts* previous_ = nullptr;
};

// Replaces the private ini file with text.
inline void WritePrivateIni(const std::string& text) {
  const std::string path = GetPrivateIniPath();
  mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace norvane::testing_support
