/*
 * Keeps the process-wide list of static handlers, which link themselves in on construction and out
 * on destruction and are searched by item type. It also holds the setters of the format commands
 * and the default filtered message peek.
 */
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

#include <cstring>

namespace norvane {
namespace {

StaticHandler* firstStaticHandler = nullptr;

}  // namespace

// New handlers go to the head, so of two that take the same type the younger is found.
StaticHandler::StaticHandler() : next_(firstStaticHandler) { firstStaticHandler = this; }

StaticHandler::~StaticHandler() {
  // Walking the links rather than the handlers lets the head be removed like any other entry.
  for (StaticHandler** link = &firstStaticHandler; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

StaticHandler* FindStaticHandler(std::uint32_t itemType) {
  for (StaticHandler* handler = firstStaticHandler; handler != nullptr; handler = handler->next_) {
    if (handler->takesItem(itemType)) return handler;
  }
  return nullptr;
}

HRESULT FormatFileCommand::setName(const char* name) {
  // A refused null leaves the earlier name in place.
  if (name == nullptr) return E_POINTER;
  name_ = name;
  return S_OK;
}

void FormatFileCommand::setCreationDigest(const std::uint8_t* digest) {
  // Null only clears the flag; the old bytes stay but creationDigest() then answers null.
  hasDigest_ = digest != nullptr;
  if (hasDigest_) std::memcpy(digest_, digest, sizeof digest_);
}

HRESULT FormatCommand::setName(const char* name) {
  // No name is the empty one: the unnamed layout.
  name_ = name != nullptr ? name : "";
  return S_OK;
}

bool AutomationServices::peekMessageFiltered(Msg* message, WindowHandle window, std::uint32_t first,
                                             std::uint32_t last, bool remove) {
  // Unlike a default that does nothing, this one records the call and still peeks the real queue.
  called("PeekMessageFiltered");
  return PeekMessage(message, window, first, last, remove ? kPeekRemove : kPeekNoRemove);
}

}  // namespace norvane
