#pragma once
// Conversation claims: during a queue scan each queued command says which
// conversations it writes and which it reads, so that the scan can keep a
// conversation that a later command still needs and drop a write that a
// newer one makes pointless. A number of 0, or one that names no listed
// conversation of the command's client, is ignored.
//
// REQUIRES: the engine's main thread only (called from queue scans).

#include <cstdint>

namespace norvane::engine {

class Queued;

// The command becomes the conversation's last writer; the conversation is
// not marked as read.
void ClaimWrite(Queued& command, uint32_t number);
// Marks the conversation as read by a later command, so that its last
// writer is not deleted.
void ClaimRead(Queued& command, uint32_t number);
// When the conversation has a last writer that nobody has read after and
// that allows it (Queued::allowsSupersede), that writer is marked for
// deletion without running; then the command becomes the last writer.
void ClaimSupersede(Queued& command, uint32_t number);

}  // namespace norvane::engine
