#pragma once
// For the printing tests: the output of a command line (poppler's tools
// reading printed PDFs back) and the page count pdfinfo gives.

#include <cstdio>
#include <sstream>
#include <string>

namespace norvane::print_test {

// What command writes on standard output ("" when it cannot run).
inline std::string RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

inline bool HasTool(const char* tool) {
  return RunTool(std::string("command -v ") + tool).find(tool) != std::string::npos;
}

// The page count pdfinfo gives, -1 when it gives none.
inline int PdfPages(const std::string& pdf) {
  std::istringstream info(RunTool("pdfinfo '" + pdf + "'"));
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  }
  return -1;
}

}  // namespace norvane::print_test
