#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/testing/TestEnvironment.h"
#include "tools/engine-probe/RawLine.h"

namespace norvane::probe {
namespace {

// A message as an input line: bytes in hex with blanks between them.
std::string hexLine(const std::vector<uint8_t>& bytes) {
  std::string line;
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    line += digits;
  }
  return line + "\n";
}

// `engine-probe raw` as a child: the test writes its stdin through a pipe
// and reads its stdout lines; stderr goes to a file. The child is always
// ended, killed after 30 s if it has not ended by itself.
class RawProbe {
 public:
  RawProbe() {
    errorsPath_ = testing_env::makeTempFolder("raw") + "/errors";
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    int toProbe[2], fromProbe[2];
    if (::pipe(toProbe) != 0 || ::pipe(fromProbe) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(toProbe[0], 0);
      ::dup2(fromProbe[1], 1);
      ::dup2(::open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      ::close(toProbe[1]);
      ::close(fromProbe[0]);
      ::execl(probe.c_str(), probe.c_str(), "raw", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toProbe[0]);
    ::close(fromProbe[1]);
    input_ = toProbe[1];
    output_ = fromProbe[0];
  }
  ~RawProbe() { end(); }

  void write(const std::string& text) {
    ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size()));
  }

  // The next stdout line, or nothing when none came within timeoutMs or
  // stdout ended.
  std::optional<std::string> nextLine(int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t at = read_.find('\n');
      if (at != std::string::npos) {
        std::string line = read_.substr(0, at);
        read_.erase(0, at + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      read_.append(buffer, static_cast<size_t>(n));
    }
  }

  // Ends the input and gives every stdout line that still comes.
  std::vector<std::string> finish() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    std::vector<std::string> lines;
    while (std::optional<std::string> line = nextLine(30000)) lines.push_back(*line);
    return lines;
  }

  // Waits for the probe's end; its exit status, or -1 when it was killed.
  int end() {
    if (child_ <= 0) return exitCode_;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(child_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child_ = 0;
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
  }

  std::string errors() const {
    std::ifstream in(errorsPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The engine the probe linked to, from its first stderr line.
  pid_t engine() const {
    const std::string text = errors();
    const size_t at = text.find("engine process ");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 15);
  }

 private:
  pid_t child_ = 0;
  int input_ = -1, output_ = -1;
  int exitCode_ = -1;
  std::string read_;
  std::string errorsPath_;
};

constexpr uint16_t kUnknownOpening = 1999;

std::vector<uint8_t> hello() { return wire::BuildHelloCommand(1, 4321, "raw probe", 1); }

std::vector<uint8_t> unknownOpening(uint32_t conversation, size_t bodySize) {
  std::vector<uint8_t> body(bodySize, 0x5a);
  return wire::MessageWriter::command(kUnknownOpening, conversation)
      .bytes(body.data(), body.size())
      .finish(1);
}

std::vector<uint8_t> fail(uint32_t conversation, uint32_t status) {
  return wire::MessageWriter::reply(wire::S_FAIL, conversation).u32(status).u16(0).finish(1);
}

class RawMode : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  }
};

TEST_F(RawMode, PrintsEveryReplyOfTheInputAndSaysGoodbye) {
  RawProbe probe;
  probe.write("# a session, then commands the engine does not know\n" + hexLine(hello()) +
              "01 02 zz\n" + hexLine(unknownOpening(12, 0)) +
              // Over the client limit: sent as two chunks.
              hexLine(unknownOpening(13, 600 - 18)) + "wait 20\n" +
              hexLine(wire::MessageWriter::command(wire::C_REQFILELIST, 14).finish(1)));
  const std::vector<std::string> replies = probe.finish();
  EXPECT_EQ(probe.end(), 0) << probe.errors();
  ASSERT_EQ(replies.size(), 4u) << probe.errors();
  // S_HALLO of client 1 with hello number 4321 at 10.
  const std::string halloPrefix = "< 2 S_HALLO 0100";
  ASSERT_EQ(replies[0].rfind(halloPrefix, 0), 0u) << replies[0];
  EXPECT_EQ(replies[0].substr(halloPrefix.size() + 16, 8), "e1100000") << replies[0];
  EXPECT_EQ(replies[1], FormatReplyLine(fail(12, 229)));
  EXPECT_EQ(replies[2], FormatReplyLine(fail(13, 229)));
  EXPECT_EQ(replies[3], FormatReplyLine(wire::MessageWriter::reply(wire::S_END, 14).finish(1)));
  const std::string errors = probe.errors();
  EXPECT_NE(errors.find("line 3: bad character 'z' at column 7"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("link closed by the engine"), std::string::npos) << errors;
  // The goodbye took the last client off the link: the engine ends.
  ASSERT_GT(probe.engine(), 0) << errors;
  EXPECT_TRUE(WaitForProcessEnd(probe.engine(), 10000));
}

struct RefusedCase {
  const char* name;
  std::vector<uint8_t> message;
  const char* logged;  // the end of the engine's refusal line
};

std::string engineLog() {
  std::ifstream in(std::string(std::getenv("XDG_DOCUMENTS_DIR")) +
                   "/Norvane/Logs/Engine/engine.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RawModeRefused : public RawMode, public ::testing::WithParamInterface<RefusedCase> {};

// Each message is sent as it stands once the session is open; the engine
// closes the link on it, so nothing answers it or the line after it.
TEST_P(RawModeRefused, EngineClosesTheLinkOnTheMessage) {
  RawProbe probe;
  probe.write(hexLine(hello()));
  const std::optional<std::string> hallo = probe.nextLine();
  ASSERT_TRUE(hallo.has_value()) << probe.errors();
  EXPECT_EQ(hallo->rfind("< 2 S_HALLO ", 0), 0u) << *hallo;
  probe.write(hexLine(GetParam().message) +
              hexLine(wire::MessageWriter::command(wire::C_REQFILELIST, 30).finish(1)));
  const std::vector<std::string> replies = probe.finish();
  EXPECT_EQ(probe.end(), 0) << probe.errors();
  EXPECT_TRUE(replies.empty()) << replies[0];
  EXPECT_NE(probe.errors().find("link closed by the engine"), std::string::npos) << probe.errors();
  ASSERT_GT(probe.engine(), 0) << probe.errors();
  EXPECT_TRUE(WaitForProcessEnd(probe.engine(), 10000));
  EXPECT_NE(engineLog().find(GetParam().logged), std::string::npos) << engineLog();
}

std::vector<uint8_t> withTotalLength(std::vector<uint8_t> message, uint32_t total) {
  putLe32(message.data() + wire::kTotalLengthOffset, total);
  return message;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RawModeRefused,
    ::testing::Values(
        // C_REQFILEDESC needs its name length at 18.
        RefusedCase{"TooShortForItsCommand",
                    wire::MessageWriter::command(wire::C_REQFILEDESC, 20).u16(0).finish(1),
                    "msg=C_REQFILEDESC, length=20"},
        // A head alone: shorter than any command.
        RefusedCase{"HeadOnly",
                    {0x01, 0x00, 0x0a, 0x00, 0x00, 0x00, 0xcf, 0x07, 0x00, 0x00},
                    "msg=[1999], length=10"},
        // Chunked for its 600 bytes, while its own head says 599.
        RefusedCase{"ChunkedWithAnotherInnerLength",
                    withTotalLength(unknownOpening(21, 600 - 18), 599),
                    "msg=C_CHUNK_1, length=600"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane::probe
