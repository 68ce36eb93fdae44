#pragma once
// Test support for the handle-pool tests (and others of the storage): files
// of a given content, and the engine log lines collected while a
// LogCollector lives.

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/storage/shared/EngineLogSink.h"

namespace norvane::testing_support {

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Collects the text of every log line while it lives. One at a time.
class LogCollector {
 public:
  LogCollector() {
    lines().clear();
    SetEngineLogSink(collect);
  }
  ~LogCollector() { SetEngineLogSink(nullptr); }
  LogCollector(const LogCollector&) = delete;
  LogCollector& operator=(const LogCollector&) = delete;

  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines()) n += l == line ? 1 : 0;
    return n;
  }
  const std::vector<std::string>& all() const { return lines(); }
  void clear() { lines().clear(); }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> collected;
    return collected;
  }
  static void collect(uint32_t, uint32_t, const char* format, va_list args) {
    if (format == nullptr) return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    lines().push_back(line);
  }
};

}  // namespace norvane::testing_support
