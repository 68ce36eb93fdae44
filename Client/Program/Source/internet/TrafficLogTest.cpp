/*
 * Tests the masking of credentials alone, then the creation of the log file, then both together on
 * a live connection to a loopback server. The file tests work under the temporary folder with the
 * process number in each name, so that parallel runs do not meet. A log is held in a unique_ptr
 * and released before its file is removed.
 */
#include "Client/Program/Source/internet/TrafficLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Client/Program/Source/internet/Connection.h"
#include "Client/Program/Source/internet/LoopbackServerTestSupport.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/core/Ref.h"

namespace norvane {
namespace {

// The steps run in order through one mask, so each depends on the exchange the earlier ones left
// open or closed. Moving a step can change what the later ones should expect.
TEST(TrafficMask, CredentialsAreMaskedAndEverythingElseIsKept) {
  struct Step {
    const char* name;
    bool sent;  // else a line the server sent
    std::string bytes;
    std::string logged;  // sent lines only
  };
  // The AUTH line opens the exchange, "334 " keeps it open and the answer is masked; "235" closes
  // it, and MAIL FROM is readable again. The second round does the same with the "+ " challenge
  // and ends in a refusal, which closes the exchange just as success does.
  const Step steps[] = {
      {"a command stays", true, "EHLO host\r\n", "EHLO host\r\n"},
      {"a password argument", true, "PASS hunter2\r\n", "PASS ********\r\n"},
      {"in any case", true, "pass hunter2\r\n", "pass ********\r\n"},
      {"a PASSWORD command is no PASS", true, "PASSWORD x\r\n", "PASSWORD x\r\n"},
      {"an initial response", true, "AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n",
       "AUTH PLAIN ********\r\n"},
      {"challenged", false, "334 ", ""},
      {"the answer to a challenge", true, "c2VjcmV0\r\n", "********\r\n"},
      {"accepted", false, "235 2.7.0 Authentication successful", ""},
      {"after the exchange lines stay", true, "MAIL FROM:<a@b>\r\n", "MAIL FROM:<a@b>\r\n"},
      {"a mechanism alone", true, "AUTH LOGIN\r\n", "AUTH LOGIN\r\n"},
      {"POP3 challenge", false, "+ VXNlcm5hbWU6", ""},
      {"two lines in one send", true, "YWxpY2U=\r\nc2VjcmV0\r\n", "********\r\n********\r\n"},
      {"refused", false, "-ERR no", ""},
      {"after a refusal lines stay", true, "QUIT\r\n", "QUIT\r\n"},
  };
  TrafficMask mask;
  for (const Step& step : steps) {
    if (step.sent) {
      EXPECT_EQ(mask.maskSent(step.bytes), step.logged) << step.name;
    } else {
      mask.received(step.bytes);
    }
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string TestFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp");
}

TEST(TrafficLog, IsTheUsersOwnFileMadeAfresh) {
  const std::string path = TestFolder() + "/traffic-" + std::to_string(::getpid()) + ".log";
  {
    // Leaves longer text in the file, and the chmod below gives it a wider mode, so that the
    // checks show both being replaced.
    std::ofstream old(path);
    old << "an older run's secret\n";
  }
  ::chmod(path.c_str(), 0644);
  std::unique_ptr<TrafficLog> log(TrafficLog::openAt(path));
  ASSERT_NE(log, nullptr);
  log->write("abc", 3);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Read while the log is still open: a written byte must be in the file at once, not at closing.
  EXPECT_EQ(ReadAll(path), "abc");
  log.reset();
  std::remove(path.c_str());

  const std::string link = path + ".link";
  ASSERT_EQ(::symlink("/tmp/elsewhere", link.c_str()), 0);
  // The name is taken by a symbolic link, and openAt must return null instead of opening what it
  // points to.
  EXPECT_EQ(TrafficLog::openAt(link), nullptr);
  std::remove(link.c_str());
}

TEST(TrafficLog, TheDebugSwitchPutsItInTheStateFolder) {
  const std::string root = TestFolder() + "/traffic-home-" + std::to_string(::getpid());
  const std::string ini = root + "/NORVANE3.INI";
  const std::string state = root + "/state/norvane";
  // Only the root is made here; the two levels of the state folder below it are left to
  // openFromSettings.
  ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
  // The stream is a temporary, closed at the end of the statement, so the ini file is complete
  // before it is read. The same holds for the rewrite with 1.
  std::ofstream(ini) << "[Debug]\nReceived=0\n";
  EXPECT_EQ(TrafficLog::openFromSettings(ini.c_str(), state), nullptr);
  std::ofstream(ini) << "[Debug]\nReceived=1\n";
  std::unique_ptr<TrafficLog> log(TrafficLog::openFromSettings(ini.c_str(), state));
  ASSERT_NE(log, nullptr);
  log->write("seen", 4);
  const std::string path = state + "/qorvio.log";
  EXPECT_EQ(log->path(), path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadAll(path), "seen");
  log.reset();
  // Removal goes from the inside out, because rmdir takes only empty folders.
  std::remove(path.c_str());
  ::rmdir(state.c_str());
  ::rmdir((root + "/state").c_str());
  std::remove(ini.c_str());
  ::rmdir(root.c_str());
}

TEST(TrafficLog, AConnectionLogsBothWaysWithoutTheCredentials) {
  using testing::LoopbackServer;
  LoopbackServer server({{"line", ""},
                         {"send", "334 VXNlcm5hbWU6\\r\\n"},
                         {"line", ""},
                         {"send", "334 UGFzc3dvcmQ6\\r\\n"},
                         {"line", ""},
                         {"send", "235 ok\\r\\n"},
                         {"hold", ""}});
  const std::string path = TestFolder() + "/traffic-c-" + std::to_string(::getpid()) + ".log";
  std::unique_ptr<TrafficLog> log(TrafficLog::openAt(path));
  ASSERT_NE(log, nullptr);
  Ref<MConnection> connection = Ref<MConnection>::adopt(MConnection::create(false));
  // The connection gets a plain pointer while the unique_ptr remains the owner, so the log has to
  // outlive the connection.
  connection->setTrafficLog(log.get());
  ScopedBstr address(SysAllocString(u"127.0.0.1"));
  ASSERT_EQ(connection->Connect(address.get(), server.port()), S_OK);
  // A reply is read after each line, which lets the mask see the challenge before the next line
  // goes out.
  const char16_t* sent[] = {u"AUTH LOGIN", u"YWxpY2U=", u"c2VjcmV0"};
  for (const char16_t* text : sent) {
    ScopedBstr line(SysAllocString(text));
    ASSERT_EQ(connection->WriteLine(line.get()), S_OK);
    ScopedBstr reply;
    ASSERT_EQ(connection->ReadLine(reply.put()), S_OK);
  }
  // By now "235 ok" has closed the exchange, so PASS is masked by its own rule and QUIT stays
  // readable.
  ASSERT_EQ(connection->sendLine("PASS hunter2"), S_OK);
  ASSERT_EQ(connection->sendLine("QUIT"), S_OK);
  connection.reset();
  const std::string logged = ReadAll(path);
  // The server's challenges appear as received; only the client's answers are masked.
  EXPECT_EQ(logged,
            "AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n********\r\n334 UGFzc3dvcmQ6\r\n********\r\n"
            "235 ok\r\nPASS ********\r\nQUIT\r\n");
  log.reset();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace norvane
