// The client program opens a database named on its command line into a
// maximised record window (the real engine, offscreen).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

bool logHolds(const std::string& path, const std::string& text) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(Program, OpensADatabaseNamedOnItsCommandLineAndHandsItsBasesetToTheRecordWindow) {
  MessageLoop::attachCurrentThread();
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/rows.csv";
  std::ofstream(csv) << "Title,Author\nOne,A\nTwo,B\nThree,C\nFour,D\nFive,E\n";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  ASSERT_EQ(
      std::system(("'" + probe + "' load '" + folder + "/rows' '" + csv + "' >/dev/null").c_str()),
      0);

  const std::string program = testing_env::builtProgram("Client/Program/Source/program/norvane3");
  const std::string database = folder + "/rows.fil";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(program.c_str(), program.c_str(), database.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The same folders and settings as the client's: the same log.
  const std::string log = TheWorkspacePaths().logFileName();
  int status = 0;
  bool handedOver = false;
  for (int round = 0; round < 1000 && !handedOver; ++round) {
    if (::waitpid(child, &status, WNOHANG) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handedOver = logHolds(log, "baseset of 5 records");
  }
  EXPECT_TRUE(handedOver) << log;
  EXPECT_TRUE(logHolds(log, "InternalOpenFile(" + database + ") = 0"));
  const WindowHandle frame = FindWindow(kFrameClass, nullptr);
  ASSERT_NE(frame, 0u);
  EXPECT_EQ(PostMessage(frame, kMsgClose, 0, 0), kPlatformOk);
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace norvane
