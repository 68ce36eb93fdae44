#include "Client/Program/Source/serverlink/BitmapRequests.h"

#include <optional>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/BitmapWireForm.h"

namespace norvane {

RBITMAP::RBITMAP(IRServer* server, ServerSink* sink) : IRConv(server, "RBITMAP"), sink_(sink) {
    if (sink_ != nullptr) {
        sink_->addRef();
    }
}

RBITMAP::~RBITMAP() {
    if (sink_ != nullptr) {
        sink_->release();
    }
}

Status RBITMAP::requestBaseset(RBITMAP** out, ServerSink* sink, ROpenDataFile* dataFile) {
    *out = nullptr;
    if (dataFile == nullptr || dataFile->server() == nullptr || sink == nullptr) {
        return kStatusOutOfMemory;
    }
    auto* request = new RBITMAP(dataFile->server(), sink);
    if (request == nullptr) {
        return kStatusOutOfMemory;
    }
    const std::vector<std::uint8_t> built = wire::BuildBitmapBasesetCommand(0, dataFile->convId());
    if (request->sendBlock(wire::C_BITMAP_BASESET, built.data(), built.size(), 0) == 0) {
        request->Release();
        return kStatusFailed;
    }
    request->setStatus(kStatePending);
    *out = request;
    return kStatusOk;
}

void RBITMAP::onMessage(std::uint16_t code, const wire::MessageReader& message) {
    if (code == wire::S_BITMAP_DATA) {
        const std::uint8_t* body = nullptr;
        std::uint32_t length = 0;
        if (LocateBitmapBody(message.data(), message.size(), kBitmapReplyLengthOffset, &body, &length) != kStatusOk) {
            failNotUnderstood();
            return;
        }
        const int result = sink_ != nullptr ? sink_->receive(body, length) : 0;
        setStatus(result != 0 ? FailedStatus(static_cast<Status>(result & 0xFFFF)) : kStateDone);
    } else if (code == wire::S_FAIL) {
        const std::optional<std::uint32_t> error = message.u32(14);
        setStatus(FailedStatus(static_cast<Status>(error.value_or(kStatusNotUnderstood) & 0xFFFF)));
    }
}

}  // namespace norvane
