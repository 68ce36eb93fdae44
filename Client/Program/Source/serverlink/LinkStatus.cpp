#include "Client/Program/Source/serverlink/LinkStatus.h"

namespace norvane {

HRESULT ConvStatusToHResult(std::uint32_t status) {
    switch (StatusState(status)) {
        case kStateDone:
            return S_OK;
        case kStateFailed:
            return hresultFrom(0x80048000u + StatusError(status));
        case kStateIdle:
        case kStatePending:
            return kHResultNotFinished;
        default:
            return E_UNEXPECTED;
    }
}

}  // namespace norvane
