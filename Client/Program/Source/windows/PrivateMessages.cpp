#include "Client/Program/Source/windows/PrivateMessages.h"

#include <algorithm>
#include <array>

#include "Client/Program/Source/services/TraceLog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {
namespace {

constexpr std::array<std::uint32_t, 11> kPointerMessages = {1027, 1030, 1032, 1043, 1058, 1063,
                                                            1087, 1092, 1101, 1332, 1333};
constexpr std::uint32_t kFirstPickedCommand = 921;
constexpr std::uint32_t kLastPickedCommand = 929;

}  // namespace

bool CarriesPointers(std::uint32_t message, WParam wParam) {
  if (message == kMsgCommand) {
    const std::uint32_t id = LowWord(wParam);
    return id >= kFirstPickedCommand && id <= kLastPickedCommand;
  }
  if (std::find(kPointerMessages.begin(), kPointerMessages.end(), message) !=
      kPointerMessages.end()) {
    return true;
  }
  return IsFetchMessage(message);
}

bool IsFetchMessage(std::uint32_t message) {
  static const std::uint32_t fetch = RegisterWindowMessage(kFetchMessageName);
  return fetch != 0 && message == fetch;
}

bool MayTakeMessage(WindowHandle window, std::uint32_t message, WParam wParam) {
  if (!CarriesPointers(message, wParam) || !InMessageFromOtherProcess()) return true;
  TraceLog(1, 0, "%X: message %u from another process dropped", static_cast<unsigned>(window),
           static_cast<unsigned>(message));
  return false;
}

}  // namespace norvane::windows
