/*
 * Keeps one progress reply and rewrites its fields in place before each send. The setters store
 * total, field number and text; the report methods store what they are given and send through
 * sendReport. What a call does not write keeps its previous content, so a total or text set once
 * goes out with later reports too.
 */
#include "Engine/service/SearchProgressMessage.h"

#include <algorithm>
#include <cstring>

#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

constexpr size_t kValueOffset = wire::kSearchProgressValueOffset;
constexpr size_t kTotalOffset = wire::kSearchProgressTotalOffset;
constexpr size_t kFieldOffset = wire::kSearchProgressFieldOffset;
constexpr size_t kTextLengthOffset = wire::kSearchProgressTextLengthOffset;
constexpr size_t kTextOffset = wire::kSearchProgressTextOffset;
// Room for a term's display text and its zero byte.
constexpr size_t kTextRoom = 256;

}  // namespace

SearchProgressMessage::SearchProgressMessage(Client* client, uint32_t conversation)
    : ProgressReporter(client, conversation, wire::S_SEARCH_PROGRESS, kTextOffset + kTextRoom) {
  // report() never writes the field number, so it has to mean "no field" before the first send.
  putLe16(bytes() + kFieldOffset, kSearchProgressNoField);
}

uint32_t SearchProgressMessage::value() const { return getLe32(bytes() + kValueOffset); }
uint32_t SearchProgressMessage::total() const { return getLe32(bytes() + kTotalOffset); }
uint16_t SearchProgressMessage::field() const { return getLe16(bytes() + kFieldOffset); }
uint16_t SearchProgressMessage::textLength() const { return getLe16(bytes() + kTextLengthOffset); }

void SearchProgressMessage::setTotal(uint32_t total) { putLe32(bytes() + kTotalOffset, total); }

void SearchProgressMessage::report(uint32_t value) {
  putLe32(bytes() + kValueOffset, value);
  sendReport(0);
}

void SearchProgressMessage::reportWithTerm(const uint8_t* key, uint32_t keyLength) {
  setTermText(key, keyLength);
  sendReport(0);
}

void SearchProgressMessage::setTermText(const uint8_t* key, uint32_t keyLength) {
  uint16_t field = kSearchProgressNoField;
  size_t length = 0;
  char* text = reinterpret_cast<char*>(bytes() + kTextOffset);
  text[0] = '\0';
  if (key != nullptr && keyLength != 0) {
    // Key and length go in by address so that the prefix is taken off and only the term itself is
    // turned into text below.
    field = ReadFieldPrefix(&key, &keyLength);
    length = TermKeyToText(text, kTextRoom, kNoField, key,
                           static_cast<int>(std::min<uint32_t>(keyLength, INT32_MAX)), rules_,
                           characterMode_);
  }
  putLe16(bytes() + kFieldOffset, field);
  putLe16(bytes() + kTextLengthOffset, static_cast<uint16_t>(length));
}

void SearchProgressMessage::setText(const char* text, int32_t length) {
  // Null text or a negative length counts as 0, and 200 becomes 128; with the zero byte that fills
  // at most 129 of the 256 bytes of room.
  const int32_t kept = text != nullptr ? std::clamp(length, 0, kSearchProgressPlainTextLimit) : 0;
  if (kept > 0) std::memcpy(bytes() + kTextOffset, text, static_cast<size_t>(kept));
  bytes()[kTextOffset + static_cast<size_t>(kept)] = 0;
  putLe16(bytes() + kFieldOffset, kSearchProgressNoField);
  putLe16(bytes() + kTextLengthOffset, static_cast<uint16_t>(kept));
}

void SearchProgressMessage::reportText(int32_t a, uint32_t value, uint32_t total, const char* text,
                                       int32_t length) {
  setText(text, length);
  // Has to follow setText, which resets the field number. The cast keeps the low 16 bits, so a = 2
  // is stored as 0xFFFE.
  putLe16(bytes() + kFieldOffset, static_cast<uint16_t>(-a));
  putLe32(bytes() + kValueOffset, value);
  setTotal(total);
  sendReport(1);
}

// The size comes from the stored text length, so the text must be set first: "abc" gives 33 bytes,
// or 34 when extra is 1 for the zero byte.
void SearchProgressMessage::sendReport(size_t extra) { send(kTextOffset + textLength() + extra); }

}  // namespace norvane::engine
