// norvane3: the client program.

#include <QApplication>

#include "Client/Program/Source/formats/RecordLinks.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/program/ClientWiring.h"
#include "Client/Program/Source/services/diagnostics/CrashHandler.h"
#include "Engine/service/shared/EngineCommandLine.h"
#include "Platform/ui/UiWindow.h"

int main(int argc, char** argv) {
  // The command line as it was given: Qt takes its own options out of argv.
  const std::string commandText = norvane::engine::CommandLineFromArguments(argc - 1, argv + 1);
  const char* notice = norvane::FatalNoticeMessage(argc, argv);
  const std::string noticeText = notice != nullptr ? notice : "";
  QApplication application(argc, argv);
  if (norvane::AttachUiThread() != norvane::kPlatformOk) return 1;
  norvane::InstallClient(norvane::ClientWiring{});
  // A client that halted starts this program again to show its message.
  if (notice != nullptr) {
    norvane::ShowFatalNotice(noticeText.c_str());
    return 0;
  }
  norvane::PrefetchLinkSchemes();
  constexpr int kShowNormal = 1;
  return norvane::WinMain(commandText, kShowNormal);
}
