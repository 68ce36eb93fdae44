/*
 * Keeps a value and a text in the single prepared reply of the base class and sends as much of it
 * as the text fills. Both stay stored between reports, so a report that changes one repeats the
 * other.
 */
#include "Engine/service/ProgressMessage.h"

#include <cstring>

#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ProgressMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane::engine {
namespace {

constexpr size_t kValueOffset = wire::kProgressValueOffset;
constexpr size_t kTextLengthOffset = wire::kProgressTextLengthOffset;
constexpr size_t kTextOffset = wire::kProgressTextOffset;

}  // namespace

ProgressMessage::ProgressMessage(Client* client, uint32_t conversation)
    : ProgressReporter(client, conversation, wire::S_PROGRESS, kTextOffset + kProgressTextLimit) {}

uint32_t ProgressMessage::value() const { return getLe32(bytes() + kValueOffset); }

int32_t ProgressMessage::textLength() const {
  return static_cast<int32_t>(getLe32(bytes() + kTextLengthOffset));
}

void ProgressMessage::report(uint32_t value) {
  putLe32(bytes() + kValueOffset, value);
  sendReport();
}

void ProgressMessage::reportWithText(const char* text, int32_t length) {
  setText(text, length);
  sendReport();
}

// Bytes of a longer earlier text may remain behind a shorter one; the stored length keeps them out
// of the report.
void ProgressMessage::setText(const char* text, int32_t length) {
  const int32_t kept = text != nullptr ? TruncateDbcs(text, length, kProgressTextLimit) : 0;
  if (kept > 0) std::memcpy(bytes() + kTextOffset, text, static_cast<size_t>(kept));
  putLe32(bytes() + kTextLengthOffset, static_cast<uint32_t>(kept));
}

// With a stored text of 10 bytes, kTextOffset + 10 bytes go out; with none, the reply ends at
// kTextOffset.
void ProgressMessage::sendReport() { send(kTextOffset + static_cast<size_t>(textLength())); }

}  // namespace norvane::engine
