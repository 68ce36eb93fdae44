#pragma once
// The pictures and embedded objects an imported record brings: each is
// stored in the target database by a conversation of its own while the
// record is read; the database answers with the item's name, and once
// every item of the record has its name the names are written into the
// record's fields.
//
// NewlyLoadedImageInt stores an 'H' block of an Internal file (the
// picture transfer form: the 21-byte identity, the header blob, the tile
// records) through the picture layer's store of a read picture;
// NewlyLoadedObject stores the bytes of an 'L' block as a new lockbytes
// object (C_LOCKBYTES_CREATE, writes of at most 2,048 bytes with their
// edge runs stripped, C_LOCKBYTES_SAVE).
//
// REQUIRES: the frame thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Platform/com/HResult.h"

namespace norvane {

class ImportRecordSlot;
class OneNewlyLoadedImageINT;
class RIMAGE;

// The characters of a stored item's name.
inline constexpr std::size_t kItemNameChars = 40;

class NewlyLoadedItem : public IRConv {
 public:
  std::uint16_t field() const { return field_; }
  // The name the database gave; empty until the item is done.
  const char* itemName() const { return name_; }
  const char* name() const override { return className_; }
  std::size_t dataSize() const { return size_; }

  // The slot's list and the slot's callback on this item.
  NewlyLoadedItem* next = nullptr;
  ConvCallbackNode* slotNode = nullptr;

 protected:
  NewlyLoadedItem(IRConv* database, std::uint16_t field, std::unique_ptr<std::uint8_t[]> data,
                  std::size_t size, const char* className);
  ~NewlyLoadedItem() override = default;
  void takeName(const char* name, std::size_t length);

  std::uint32_t databaseConversation_;
  std::uint16_t field_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
  char name_[kItemNameChars + 1] = {};

 private:
  const char* className_;
};

class NewlyLoadedImageInt : public NewlyLoadedItem {
 public:
  NewlyLoadedImageInt(IRConv* database, std::uint16_t field, std::unique_ptr<std::uint8_t[]> data,
                      std::size_t size);
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  // Sends C_IMAGE_CREATE: S_OK, or the failure (nothing pending).
  [[nodiscard]] virtual HRESULT start();

 protected:
  NewlyLoadedImageInt(IRConv* database, std::uint16_t field, const char* className);
  ~NewlyLoadedImageInt() override;
  void takeData(std::unique_ptr<std::uint8_t[]> data, std::size_t size);

 private:
  static void onStoreStatus(void* user, std::uint32_t status);

  IRServer* server_;
  OneNewlyLoadedImageINT* store_ = nullptr;
  ConvCallbackNode* storeNode_ = nullptr;
};

// A picture of another open database copied into the target: the whole
// picture (its tiles fetched first) in its stored form, with its digest,
// stored as a new picture of the target database, which answers with the
// name it keeps it under (the same picture is not stored twice).
class NewlyLoadedImageQvx final : public NewlyLoadedImageInt {
 public:
  // Holds a reference to the picture.
  NewlyLoadedImageQvx(IRConv* database, std::uint16_t field, RIMAGE* picture);
  // Serializes the picture, then stores it: S_OK, or the failure.
  [[nodiscard]] HRESULT start() override;

 protected:
  ~NewlyLoadedImageQvx() override;

 private:
  RIMAGE* picture_;
};

class NewlyLoadedObject final : public NewlyLoadedItem {
 public:
  // The most bytes one write carries.
  static constexpr std::uint32_t kWriteBytes = 2048;

  NewlyLoadedObject(IRConv* database, std::uint16_t field, std::unique_ptr<std::uint8_t[]> data,
                    std::size_t size);
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  // Sends C_LOCKBYTES_CREATE: S_OK, or the failure (nothing pending).
  [[nodiscard]] HRESULT start();

 protected:
  ~NewlyLoadedObject() override = default;

 private:
  void sendData();
  void fail(Status code);
};

// Start storing a picture or an object for the slot's record (the data
// becomes the item's): the item joins the slot's list; a start that fails
// at once releases it and returns the error.
[[nodiscard]] HRESULT StartImageFromBlock(ImportRecordSlot* slot, IRConv* database,
                                          std::uint16_t field, std::unique_ptr<std::uint8_t[]> data,
                                          std::size_t size);
// The same for a picture of another database (whose header is known).
[[nodiscard]] HRESULT StartImageCopy(ImportRecordSlot* slot, IRConv* database, std::uint16_t field,
                                     RIMAGE* picture);
[[nodiscard]] HRESULT StartObject(ImportRecordSlot* slot, IRConv* database, std::uint16_t field,
                                  std::unique_ptr<std::uint8_t[]> data, std::size_t size);

// COMMAND_PENDING while an item of the slot is still being stored; else
// appends every item's name to its field in the order the items started
// (a space code before it when the field holds text) and returns 0, or
// E_OUTOFMEMORY.
[[nodiscard]] HRESULT FinishRecord(ImportRecordSlot* slot);

}  // namespace norvane
