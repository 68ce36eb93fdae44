/*
 * Maps a status word to an HRESULT by its state byte alone: the phase is ignored, and the error
 * counts only in the failed state.
 */
#include "Client/Program/Source/serverlink/LinkStatus.h"

#include "Client/Program/Source/services/text/ErrorCodes.h"

namespace norvane {

HRESULT ConvStatusToHResult(std::uint32_t status) {
  switch (StatusState(status)) {
    case kStateDone:
      return S_OK;
    case kStateFailed:
      return ServerErrorToHResult(static_cast<int>(StatusError(status)));
    case kStateIdle:
    case kStatePending:
      return COMMAND_PENDING;
    default:
      return E_UNEXPECTED;
  }
}

}  // namespace norvane
