#pragma once
// The status word that conversations and server objects share, and the
// status codes the server link adds to the client's.
//
// A status is (error << 16) | (phase << 8) | state: state 0 idle, 1 pending,
// 2 done, 3 failed; the phase is request-defined (for servers the
// connection phase); the error code is meaningful in state 3.

#include <cstdint>

#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"

namespace norvane {

inline constexpr std::uint32_t kStateIdle = 0;
inline constexpr std::uint32_t kStatePending = 1;
inline constexpr std::uint32_t kStateDone = 2;
inline constexpr std::uint32_t kStateFailed = 3;

inline constexpr std::uint32_t StatusState(std::uint32_t status) { return status & 0xFF; }
inline constexpr std::uint32_t StatusPhase(std::uint32_t status) { return (status >> 8) & 0xFF; }
inline constexpr std::uint32_t StatusError(std::uint32_t status) { return status >> 16; }
inline constexpr std::uint32_t MakeStatus(std::uint32_t error, std::uint32_t phase,
                                          std::uint32_t state) {
  return (error << 16) | ((phase & 0xFF) << 8) | (state & 0xFF);
}
inline constexpr std::uint32_t MakeStatus(Status error, std::uint32_t phase, std::uint32_t state) {
  return MakeStatus(static_cast<std::uint32_t>(error), phase, state);
}
// The failed status with that error code and no phase.
inline constexpr std::uint32_t FailedStatus(Status error) {
  return MakeStatus(static_cast<std::uint32_t>(error), 0, kStateFailed);
}

// Codes of the server link.
inline constexpr Status kStatusDeferred{238};        // busy, or handed to a holder to finish later
inline constexpr Status kStatusNotQueued{243};       // the message could not be queued
inline constexpr Status kStatusNoServer{245};        // no server or no object
inline constexpr Status kStatusNotUnderstood{228};   // a reply the client cannot read
inline constexpr Status kStatusServerGoodbye{1300};  // the server ended the connection
inline constexpr Status kStatusServerMemory{1301};
inline constexpr Status kStatusServerDisconnected{1304};
inline constexpr Status kStatusServerTimedOut{1305};
inline constexpr Status kStatusReceiveMemory{255};        // no block for a received message
inline constexpr Status kStatusConnectionAborted{10053};  // the peer sent what no link carries
inline constexpr Status kStatusConnectionReset{10054};
inline constexpr Status kStatusConnectionRefused{10061};
inline constexpr Status kStatusTlsFailed{11200};  // TLS failed, or was required and not offered
inline constexpr Status kStatusClosedByServer{11201};  // the server closed the connection

// A status word as an HRESULT: done gives S_OK, failed 0x80048000 + error
// (ServerErrorToHResult), idle and pending COMMAND_PENDING, unused states
// E_UNEXPECTED.
[[nodiscard]] HRESULT ConvStatusToHResult(std::uint32_t status);

}  // namespace norvane
