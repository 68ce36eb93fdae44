#pragma once
// Tests only: message boxes that answer from a script, one answer a box
// (the last one again when the script runs out), recording each text and
// caption in 8-bit form, and the resource library's own strings; a saved
// layout as a second client reads it.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::designer::test {

struct AskedBox {
  std::string text;
  std::string caption;
  std::uint32_t style;
};

class ScriptedBoxes {
 public:
  explicit ScriptedBoxes(std::deque<int> answers = {1}) {
    answers_() = std::move(answers);
    boxes_().clear();
    InstallUiMessageBoxes(&show, &showW);
  }
  ~ScriptedBoxes() { InstallUiMessageBoxes(nullptr, nullptr); }
  ScriptedBoxes(const ScriptedBoxes&) = delete;
  ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

  void answer(std::deque<int> answers) { answers_() = std::move(answers); }
  const std::vector<AskedBox>& boxes() const { return boxes_(); }
  // The texts shown so far, and forgets them.
  std::vector<std::string> take() {
    std::vector<std::string> texts;
    for (const AskedBox& box : boxes_()) texts.push_back(box.text);
    boxes_().clear();
    return texts;
  }

 private:
  static std::vector<AskedBox>& boxes_() {
    static std::vector<AskedBox> boxes;
    return boxes;
  }
  static std::deque<int>& answers_() {
    static std::deque<int> answers;
    return answers;
  }
  static int next() {
    if (answers_().empty()) return 1;
    const int answer = answers_().front();
    if (answers_().size() > 1) answers_().pop_front();
    return answer;
  }
  static std::string narrow(const char16_t* text) {
    std::string out;
    for (const char16_t* c = text; c != nullptr && *c != 0; ++c)
      out += static_cast<char>(*c < 0x100 ? *c : u'?');
    return out;
  }
  static int show(WindowHandle, std::uint32_t, const char* text, const char* caption,
                  std::uint32_t style) {
    boxes_().push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", style});
    return next();
  }
  static int showW(WindowHandle, std::uint32_t, const char16_t* text, const char16_t* caption,
                   std::uint32_t style) {
    boxes_().push_back({narrow(text), narrow(caption), style});
    return next();
  }
};

// What a second client reads of the database's saved layout (the client
// probe's open-layout), with the probe's exit status.
inline std::string PrintedLayout(const std::string& base, int* status) {
  return testing_env::runCommand("'" +
                                     testing_env::builtProgram("tools/client-probe/client-probe") +
                                     "' open-layout '" + base + "' 2>/dev/null",
                                 status);
}

}  // namespace norvane::designer::test
