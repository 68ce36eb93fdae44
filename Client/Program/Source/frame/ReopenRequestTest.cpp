#include "Client/Program/Source/frame/ReopenRequest.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kReopenMainClass = "ReopenTestMain";
std::vector<OpenFileRequest*> g_requests;

LResult ReopenMainProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kFrameOpenFileHandle) {
    g_requests.push_back(reinterpret_cast<OpenFileRequest*>(lParam));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(PostReopenRequest, PostsTheDatabasesNameAndServerWithoutTheCreateBit) {
  ui_test::EnsureUiThread();
  g_requests.clear();
  RegisterClass(WindowClass{kReopenMainClass, ReopenMainProc, 1});
  const WindowHandle main = CreateWindowEx(0, kReopenMainClass, "", 0, 0, 0, 10, 10, 0, 0, nullptr);
  linktest::QueueServer* server = linktest::QueueServer::create();
  server->signOn();
  DatabaseKey key;
  ROpenDataFile* file = nullptr;
  ASSERT_EQ(
      ROpenDataFile::openOnServer(&file, server, "/data/cards.fil", 0x09, 0, nullptr, key, nullptr),
      kStatusOk);

  SetFrameMainWindow(0);
  EXPECT_FALSE(PostReopenRequest(file));
  EXPECT_FALSE(PostReopenRequest(nullptr));
  SetFrameMainWindow(main);
  const std::int32_t uses = server->refCount();
  ASSERT_TRUE(PostReopenRequest(file));
  EXPECT_EQ(server->refCount(), uses + 1);
  ui_test::Pump();
  ASSERT_EQ(g_requests.size(), 1u);
  OpenFileRequest* request = g_requests[0];
  EXPECT_EQ(request->flags, 0x01u);
  EXPECT_EQ(request->names, (std::vector<std::string>{"/data/cards.fil"}));
  EXPECT_EQ(request->server, server);
  IRServer::unlinkAndRelease(request->server, request->statusLink, "test");
  delete request;
  EXPECT_EQ(server->refCount(), uses);

  file->Release();
  server->release();
  SetFrameMainWindow(0);
  DestroyWindow(main);
}

}  // namespace
}  // namespace norvane
