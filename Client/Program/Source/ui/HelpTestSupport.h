/*
 * Turns each help call into a Request appended to a public list, so a test can check which calls
 * were made, with what arguments and in what order.
 */
#pragma once
// A help viewer for tests that keeps the requests instead of opening
// anything; it is installed while it lives.
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/Help.h"

namespace norvane::help_test {

struct Request {
  std::string what;
  std::string file;
  std::string topic;
};

class RecordingViewer : public HelpViewer {
 public:
  RecordingViewer() { InstallHelpViewer(this); }
  // Installs nullptr rather than the viewer that was there before, so a test that needs another
  // one must install it again.
  ~RecordingViewer() override { InstallHelpViewer(nullptr); }
  int showContents(const std::string& file) override { return note("contents", file, ""); }
  int showIndex(const std::string& file) override { return note("index", file, ""); }
  int showSearch(const std::string& file) override { return note("search", file, ""); }
  int showContext(const std::string& file, std::uint32_t context) override {
    // The number becomes decimal text, so context 0x10 is recorded with the topic "16".
    return note("context", file, std::to_string(context));
  }
  int showTopic(const std::string& file, const std::string& topic) override {
    return note("topic", file, topic);
  }
  int closeAll() override { return note("close", "", ""); }
  int openDocument(const std::string& path) override { return note("open", path, ""); }
  std::vector<Request> requests;

 private:
  int note(const char* what, const std::string& file, const std::string& topic) {
    requests.push_back({what, file, topic});
    return 1;
  }
};

}  // namespace norvane::help_test
