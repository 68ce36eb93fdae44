/*
 * Stores the pictures and embedded objects of an imported record in the target database and then
 * writes their names into the record. A Start function makes an item, runs its start(), and puts
 * it on the slot's list only when that succeeded. From there the server's replies move the item
 * from pending to done or failed: an object handles its own messages, while a picture follows the
 * status of the store it created. FinishRecord is asked again until every item is done, and only
 * then touches the record's fields.
 */
#include "Client/Program/Source/transfer/NewlyLoadedItem.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/RImageDest.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

constexpr Status kItemNoMemory{255};
constexpr Status kItemNotSent{242};
// The error number of an S_FAIL message is read as a 32-bit value from this byte offset.
constexpr std::size_t kFailCodeAt = 14;
constexpr std::uint8_t kSpaceMarked = 2;
constexpr std::uint8_t kSpaceNotMarked = 3;

// Takes the result of a start() that has already run. On failure the item is released without ever
// having been on the slot's list, so FinishRecord never waits for it.
HRESULT StartItem(ImportRecordSlot* slot, NewlyLoadedItem* item, HRESULT started) {
  if (FAILED(started)) {
    item->Release();
    return started;
  }
  slot->addItem(item);
  return S_OK;
}

}  // namespace

// A null database is accepted here and gives a null server and conversation 0. The start() methods
// test the server and return E_FAIL, so the error surfaces there.
NewlyLoadedItem::NewlyLoadedItem(IRConv* database, std::uint16_t field,
                                 std::unique_ptr<std::uint8_t[]> data, std::size_t size,
                                 const char* className)
    : IRConv(database != nullptr ? database->server() : nullptr, className),
      databaseConversation_(database != nullptr ? database->convId() : 0),
      field_(field),
      data_(std::move(data)),
      size_(size),
      className_(className) {}

// Cuts the name at kItemNameChars: of 45 characters the first 40 are kept, and the array's extra
// byte holds the terminating zero.
void NewlyLoadedItem::takeName(const char* name, std::size_t length) {
  const std::size_t n = std::min(length, kItemNameChars);
  std::memcpy(name_, name, n);
  name_[n] = '\0';
}

// --- Pictures --------------------------------------------------------------------

NewlyLoadedImageInt::NewlyLoadedImageInt(IRConv* database, std::uint16_t field,
                                         std::unique_ptr<std::uint8_t[]> data, std::size_t size)
    : NewlyLoadedItem(database, field, std::move(data), size, "OneNewlyLoadedImageINT"),
      server_(database != nullptr ? database->server() : nullptr) {}

// Used by a derived picture that has no bytes yet. It must call takeData before
// NewlyLoadedImageInt::start(), which passes data_ and size_ on as they are.
NewlyLoadedImageInt::NewlyLoadedImageInt(IRConv* database, std::uint16_t field,
                                         const char* className)
    : NewlyLoadedItem(database, field, nullptr, 0, className),
      server_(database != nullptr ? database->server() : nullptr) {}

void NewlyLoadedImageInt::takeData(std::unique_ptr<std::uint8_t[]> data, std::size_t size) {
  data_ = std::move(data);
  size_ = size;
}

// store_ is null when start() never ran or had no server. storeNode_ is still null when the store
// was made but could not start.
NewlyLoadedImageInt::~NewlyLoadedImageInt() {
  if (store_ != nullptr) IRConv::releaseWithCallback(store_, storeNode_);
}

void NewlyLoadedImageInt::onMessage(std::uint16_t, const wire::MessageReader&) {
  // The picture layer's store takes the replies.
}

// The store gets a plain pointer to the bytes; the buffer itself stays owned by this item.
HRESULT NewlyLoadedImageInt::start() {
  if (server_ == nullptr) return E_FAIL;
  store_ = new OneNewlyLoadedImageINT(databaseConversation_, data_.get(), size_);
  if (store_ == nullptr) return E_OUTOFMEMORY;
  const HRESULT started = store_->start(server_);
  // E_INVALIDARG from the store is turned into the import's own error for invalid data; other
  // failures pass through unchanged.
  if (FAILED(started)) return started == E_INVALIDARG ? kHresultImportInvalid : started;
  // Pending has to be set before the callback is registered, because onStoreStatus ignores every
  // status that arrives while the item is not pending.
  setStatus(kStatePending);
  IRConv::addCallback(store_, &storeNode_, &NewlyLoadedImageInt::onStoreStatus, this);
  return S_OK;
}

// Copies the store's outcome to the item. The first ending counts: once the item is done or
// failed, later calls change nothing.
void NewlyLoadedImageInt::onStoreStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<NewlyLoadedImageInt*>(user);
  const std::uint32_t state = StatusState(status);
  if (StatusState(self->status()) != kStatePending) return;
  if (state == kStateDone) {
    // The name is taken before the status changes, so whoever reacts to the done status finds
    // itemName() filled in.
    const char* stored = self->store_->storedName();
    self->takeName(stored, std::strlen(stored));
    self->setStatus(kStateDone);
  } else if (state == kStateFailed) {
    // The store's status is passed on whole, which keeps the error code it carries along with the
    // failed state.
    self->setStatus(status);
  }
}

NewlyLoadedImageQvx::NewlyLoadedImageQvx(IRConv* database, std::uint16_t field, RIMAGE* picture)
    : NewlyLoadedImageInt(database, field, "OneNewlyLoadedImageQVX"),
      picture_(RIMAGE::retainIfAny(picture)) {}

NewlyLoadedImageQvx::~NewlyLoadedImageQvx() { RIMAGE::releaseIfAny(picture_); }

// Builds the bytes that the base class would otherwise have received from a file, then lets the
// base class store them. Without a known header nothing is sent.
HRESULT NewlyLoadedImageQvx::start() {
  if (picture_ == nullptr || !picture_->headerKnown()) return E_FAIL;
  // The stored form an Internal file carries: the digest, the description
  // and every tile.
  const std::size_t size = RIMAGE::kDigestBytes + picture_->headerBlobSize(true);
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
  if (bytes == nullptr) return E_OUTOFMEMORY;
  // The digest fills the first kDigestBytes of the buffer and the header blob follows directly,
  // matching the size computed above.
  picture_->writeHeaderBlob(bytes.get(), bytes.get() + RIMAGE::kDigestBytes, true);
  takeData(std::move(bytes), size);
  const HRESULT started = NewlyLoadedImageInt::start();
  // The picture came from an open database and not from an import file, so the error for invalid
  // import data is replaced by E_FAIL.
  return started == kHresultImportInvalid ? E_FAIL : started;
}

// --- Objects ---------------------------------------------------------------------

NewlyLoadedObject::NewlyLoadedObject(IRConv* database, std::uint16_t field,
                                     std::unique_ptr<std::uint8_t[]> data, std::size_t size)
    : NewlyLoadedItem(database, field, std::move(data), size, "OneNewlyLoadedObject") {}

// Announces only the object's size. The bytes wait in data_ until the database has answered the
// create command.
HRESULT NewlyLoadedObject::start() {
  if (server() == nullptr) return E_FAIL;
  const std::vector<std::uint8_t> create =
      wire::BuildLockBytesCreateCommand(convId(), {databaseConversation_, 0, size_});
  if (create.empty()) return E_OUTOFMEMORY;
  if (sendBlock(wire::C_LOCKBYTES_CREATE, create.data(), create.size(), 0) == 0) {
    return ConvStatusToHResult(FailedStatus(kItemNotSent));
  }
  setStatus(kStatePending);
  return S_OK;
}

// Drives the object through its steps: the create reply releases the data, the save reply brings
// the name, and S_FAIL ends it at either point. Messages after the end are ignored.
void NewlyLoadedObject::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (StatusState(status()) != kStatePending) return;
  switch (code) {
    case wire::S_LOCKBYTES_CREATE:
      sendData();
      break;
    case wire::S_LOCKBYTES_SAVE: {
      const std::optional<std::string> address = wire::ParseLockBytesSaveReply(
          std::vector<std::uint8_t>(message.data(), message.data() + message.size()));
      if (!address) {
        failNotUnderstood();
        return;
      }
      takeName(address->data(), address->size());
      setStatus(kStateDone);
      break;
    }
    case wire::S_FAIL: {
      const std::optional<std::uint32_t> error = message.u32(kFailCodeAt);
      // Only the low 16 bits form the status code. A message too short to hold the number counts
      // as kItemNotSent.
      fail(error ? static_cast<Status>(*error & 0xFFFF) : kItemNotSent);
      break;
    }
    default:
      break;
  }
}

// Sends all writes and the save in one go, without waiting for replies in between. With 5,000
// bytes the writes start at 0, 2048 and 4096 and carry 2048, 2048 and 904 bytes; an empty object
// sends the save alone.
void NewlyLoadedObject::sendData() {
  for (std::size_t at = 0; at < size_; at += kWriteBytes) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kWriteBytes, size_ - at));
    const wire::ByteRuns runs = wire::StripRuns(at, data_.get() + at, n);
    const std::vector<std::uint8_t> write = wire::BuildLockBytesWriteCommand(convId(), runs);
    if (write.empty()) return fail(kItemNoMemory);
    if (sendBlock(wire::C_LOCKBYTES_WRITE, write.data(), write.size(), 0) == 0) {
      // Returning here keeps the save from being sent for an object whose data is incomplete.
      return fail(kItemNotSent);
    }
  }
  const std::vector<std::uint8_t> save =
      wire::BuildLockBytesSaveCommand(convId(), wire::kLockBytesSaveAsNew);
  if (save.empty()) return fail(kItemNoMemory);
  if (sendBlock(wire::C_LOCKBYTES_SAVE, save.data(), save.size(), 0) == 0) fail(kItemNotSent);
}

void NewlyLoadedObject::fail(Status code) { setStatus(FailedStatus(code)); }

// --- The record's side -----------------------------------------------------------

HRESULT StartImageFromBlock(ImportRecordSlot* slot, IRConv* database, std::uint16_t field,
                            std::unique_ptr<std::uint8_t[]> data, std::size_t size) {
  auto* item = new NewlyLoadedImageInt(database, field, std::move(data), size);
  if (item == nullptr) return E_OUTOFMEMORY;
  return StartItem(slot, item, item->start());
}

// start() is virtual, so this call serializes the picture first and then runs the base class's
// start.
HRESULT StartImageCopy(ImportRecordSlot* slot, IRConv* database, std::uint16_t field,
                       RIMAGE* picture) {
  auto* item = new NewlyLoadedImageQvx(database, field, picture);
  if (item == nullptr) return E_OUTOFMEMORY;
  return StartItem(slot, item, item->start());
}

HRESULT StartObject(ImportRecordSlot* slot, IRConv* database, std::uint16_t field,
                    std::unique_ptr<std::uint8_t[]> data, std::size_t size) {
  auto* item = new NewlyLoadedObject(database, field, std::move(data), size);
  if (item == nullptr) return E_OUTOFMEMORY;
  return StartItem(slot, item, item->start());
}

HRESULT FinishRecord(ImportRecordSlot* slot) {
  for (NewlyLoadedItem* item = slot->items(); item != nullptr; item = item->next) {
    // The test asks for done, so a failed item also gives COMMAND_PENDING; its failure shows in
    // its own status.
    if (StatusState(item->status()) != kStateDone) return COMMAND_PENDING;
  }
  for (NewlyLoadedItem* item = slot->items(); item != nullptr; item = item->next) {
    AttributedText* text = nullptr;
    if (ImportFieldText(slot->record(), item->field(), &text) != kStatusOk) return E_OUTOFMEMORY;
    // The name takes the marking of the field's first cell, where low bits equal to 2 mean marked.
    // An empty field has no cell to ask, so its default mark decides.
    const bool marked =
        text->length() > 0 ? (CellAttribute(text->cells()[0]) & 3) == 2 : text->defaultMark() != 0;
    const std::uint8_t attribute = marked ? cell_marks::kMarked : cell_marks::kNotMarked;
    std::vector<TextCell> cells;
    // An earlier item's name counts as text too: names A and B for one empty field give A, a space
    // code, then B.
    if (text->length() > 0) {
      cells.push_back(MakeCell(marked ? kSpaceMarked : kSpaceNotMarked, attribute));
    }
    for (const char* c = item->itemName(); *c != '\0'; ++c) {
      cells.push_back(MakeCell(static_cast<std::uint8_t>(*c), attribute));
    }
    // A failure here leaves the names of earlier items already appended.
    if (!AppendCells(text, cells.data(), static_cast<std::int32_t>(cells.size()))) {
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

}  // namespace norvane
