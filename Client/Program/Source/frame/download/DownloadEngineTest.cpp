// A transfer against the real engine, which serves none: its refusal is
// the command's error, and the chosen local file stays as it was.

#include <gtest/gtest.h>

#include "Client/Program/Source/frame/download/DownloadCommand.h"
#include "Client/Program/Source/frame/download/DownloadTestSupport.h"
#include "Client/Program/Source/serverlink/EngineDatabaseTestSupport.h"

namespace norvane::downloadtest {
namespace {

class TransferOnTheEngine : public enginetest::EngineDatabase {};

TEST_F(TransferOnTheEngine, RefusalIsAnErrorAndLeavesTheLocalFileUntouched) {
  ui_test::EnsureUiThread();
  InstallUiLanguageLoaders();
  const std::string folder = testing_env::makeTempFolder("engine-transfer");
  auto* database = new selection::LFCB();
  database->conversation = database_;
  database_->addRef();
  database->addRef();
  ConversationFormatFile formatFile(formatFile_);
  formatFile.addRef();
  for (int kind : {kDownloadDatabaseFile, kDownloadFormatFile}) {
    SCOPED_TRACE(kind);
    const std::string path = folder + (kind == kDownloadDatabaseFile ? "/copy.fil" : "/copy.fmt");
    const Bytes mine = Pattern(30000, 21);
    WriteFile(path, mine);
    auto* command = kind == kDownloadDatabaseFile ? new DownloadCommand(database, false)
                                                  : new DownloadCommand(&formatFile, false);
    ASSERT_EQ(command->setPath(path.c_str()), S_OK);
    Sink sink(false);
    command->setSink(&sink);
    (void)command->run();
    ASSERT_TRUE(linktest::PumpUntil([&] { return command->status() != COMMAND_PENDING; }));
    // The engine's default answer to an opening command it does not serve.
    EXPECT_EQ(command->status(), hresultFrom(0x80048000u + 229u));
    BSTR text = nullptr;
    (void)command->errorText(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(SysStringLen(text), 0u);
    SysFreeString(text);
    EXPECT_EQ(ReadFile(path), mine);
    EXPECT_FALSE(ReadFile(command->copyPath()).has_value());
    command->setSink(nullptr);
    command->Release();
  }
  InstallUiStringLoaders(nullptr, nullptr);
  database->release();
}

}  // namespace
}  // namespace norvane::downloadtest
