/*
 * Serves the pictures of a database to a client: header, whole blob, single tiles, and creation
 * followed by tiles sent one by one. Pictures come in two forms, and open() or create() records in
 * legacyForm_ which one applies; the read methods then go to legacy_ or image_ accordingly, while
 * writing works for image_ alone. The commands that open a conversation find the data file, open
 * or create the picture, set kConvOpen and reply, or send S_FAIL and return false. Tile commands
 * then work on the picture held by the conversation. RegisterImageCommands connects the messages
 * to these handlers.
 */
#include "Engine/service/proxy/ProxyImage.h"

#include <cstdio>
#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyLockBytes.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/Base32.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kLogMaskErrors = 1;
constexpr uint32_t kLogMaskImages = 4 | 8;

const uint8_t* BytesOf(CommandEntry& entry) { return entry.message().data(); }
size_t TotalOf(CommandEntry& entry) { return MessageTotal(entry.message()); }

bool NewForm(const DataFile* file) { return (file->header_.flags & kHeaderFlagNewForm) != 0; }

}  // namespace

ProxyIMAGE::ProxyIMAGE(Client* client, uint32_t number)
    : ConvObject(kConvTypeImage, client, number) {}

ProxyIMAGE::~ProxyIMAGE() { StoredObject::release(image_); }

// The older form is used only when the file is not of the new form and the name does not start
// with the image kind. A name with that first character goes to the stored objects in either sort
// of file.
Status ProxyIMAGE::open(DataFile* file, const char* name) {
  if (!NewForm(file) && name[0] != kObjectKindImage) {
    legacyForm_ = true;
    return OpenLegacyImage(&legacy_, file, name);
  }
  legacyForm_ = false;
  return OpenStoredImage(&image_, file, name);
}

// Creates in files of the new form only; others are answered as read-only.
Status ProxyIMAGE::create(DataFile* file, const char* name, const std::vector<uint8_t>& blob) {
  if (!NewForm(file)) return kStatusReadOnly;
  legacyForm_ = false;
  // runCreate may arrive here after an open whose header could not be read, so an image may still
  // be held. Clearing the pointer keeps a failed creation from leaving a released image for the
  // destructor to release again.
  StoredObject::release(image_);
  image_ = nullptr;
  return CreateImageFromBlob(&image_, file, name, blob.data(), static_cast<uint32_t>(blob.size()));
}

// False when no picture is held. runCreate passes null for the result, just to learn whether the
// header reads.
bool ProxyIMAGE::header(ImageHeader* out) {
  if (legacyForm_) return legacy_.readHeader(out);
  return image_ != nullptr && image_->readHeader(out);
}

// A result of 0 means there are no bytes to give, also when no picture is held; runOpen treats it
// as damage.
uint32_t ProxyIMAGE::blob(std::vector<uint8_t>* buffer) {
  if (legacyForm_) return legacy_.blob(buffer);
  return image_ != nullptr ? image_->blob(buffer) : 0;
}

// With a null buffer it gives only the length, which runGetTile uses to size its reply. The length
// is 0 when no picture is held.
bool ProxyIMAGE::readTile(int32_t tile, uint8_t* buffer, uint32_t* length, bool full) {
  *length = 0;
  if (legacyForm_) return legacy_.readTile(tile, buffer, length, full);
  return image_ != nullptr && image_->readTile(tile, buffer, length, full);
}

Status ProxyIMAGE::writeTile(int32_t tile, const uint8_t* bytes, uint32_t length,
                             bool writeDirectory) {
  // Pictures of the older form can be read but not written, and a conversation without a stored
  // image has nothing to write to.
  if (legacyForm_ || image_ == nullptr) return kStatusPictureNotWritable;
  return image_->writeTile(tile, bytes, length, writeDirectory);
}

bool ProxyIMAGE::runGetHeader(CommandEntry& entry) {
  const std::optional<wire::ImageGetHeaderCommand> request =
      wire::ParseImageGetHeaderCommand(BytesOf(entry), TotalOf(entry));
  if (!request) return false;  // the row's minimum length makes this unreachable
  DataFile* file = DataFileOfConversation(client(), request->dataFile, kLogMaskErrors);
  if (file == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  // The address becomes the picture's name in upper-case hexadecimal without a prefix, so 0x1A2B
  // gives "1A2B". A 64-bit value needs at most 16 digits and the terminator, which fits.
  char address[24];
  std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(request->address));
  Status status = open(file, address);
  ImageHeader picture;
  // A picture can open and still have an unreadable header; that is reported as damage and the
  // conversation is not marked open.
  if (status == kStatusOk && !header(&picture)) {
    ClientLog(client()->logTag(), kLogMaskErrors, 0, "**ERROR**: Bad image format");
    status = kStatusDamagedFormat;
  }
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  setFlags(kConvOpen);
  // The picture did open, so the result is still true; only the reply is left out.
  if (isFinishedAtAll()) return true;
  // The palette is sent only if the picture has one and the client asked for it; otherwise the
  // shorter reply is used.
  const bool withPalette =
      picture.isPalette() && (request->options & wire::kImageHeaderWithPalette) != 0;
  // The buffer starts at full size so the packed header has room with or without the palette, and
  // is then cut to the chosen reply length. The total length is written after the cut because it
  // is taken from the final size.
  std::vector<uint8_t> reply(image_header_wire::kEnd, 0);
  PackImageHeader(picture, reply.data() + image_header_wire::kBodyStart);
  reply.resize(withPalette ? wire::kImageHeaderPaletteReplyLength : wire::kImageHeaderReplyLength);
  putLe32(reply.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(reply.size()));
  putLe16(reply.data() + wire::kNumberOffset, wire::S_IMAGE_HEADER);
  putLe32(reply.data() + wire::kReplyConversationOffset, number());
  SendCopy(client(), reply.data(), reply.size());
  return true;
}

bool ProxyIMAGE::runOpen(CommandEntry& entry) {
  const std::optional<wire::ObjectOpenCommand> request =
      wire::ParseObjectOpenCommand(BytesOf(entry), TotalOf(entry));
  // Read straight from the message rather than from the parsed request, so a missing data file is
  // reported ahead of an address that does not parse.
  DataFile* file = DataFileOfConversation(
      client(), getLe32(BytesOf(entry) + wire::kObjectOpenDataFileOffset), kLogMaskErrors);
  if (file == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  Status status = request ? open(file, request->address.c_str()) : kStatusAbsent;
  std::vector<uint8_t> bytes;
  // Turns a lack of memory for the picture's bytes into an S_FAIL instead of letting the exception
  // leave the handler.
  try {
    if (status == kStatusOk && blob(&bytes) == 0) status = kStatusDamagedFormat;
  } catch (const std::bad_alloc&) {
    status = kStatusOutOfMemory;
  }
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  setFlags(kConvOpen);
  std::vector<uint8_t> reply = wire::BuildImageOpenReply(number(), bytes);
  SendBuilt(client(), std::move(reply));
  return true;
}

// The name is made from the digest, so the same digest always leads to the same object. If that
// picture is already there with a readable header, the request's blob is not used, and the reply
// says that it existed.
bool ProxyIMAGE::runCreate(CommandEntry& entry) {
  const std::optional<wire::ImageCreateCommand> request =
      wire::ParseImageCreateCommand(BytesOf(entry), TotalOf(entry));
  if (!request) return false;  // the row's minimum length makes this unreachable
  // The name is the kind character, the digest in Base32 and a terminator.
  char name[kObjectNameBytes] = {kObjectKindImage};
  DigestToBase32(name + 1, request->digest);
  name[kObjectNameChars] = '\0';
  ClientLog(client()->logTag(), kLogMaskImages, 0, "C_IMAGE_CREATE(%X,%d,%s)",
            static_cast<unsigned>(client()->id()), static_cast<int32_t>(number()), name);
  DataFile* file = DataFileOfConversation(client(), request->dataFile, kLogMaskErrors);
  Status status = file == nullptr ? kStatusObjectMissing : kStatusOk;
  // Tested before the lookup, so during a rebuild even a picture that is already stored is
  // refused.
  if (status == kStatusOk && (file->fileFlags_ & kFileRebuilding) != 0)
    status = kStatusRebuildRunning;
  bool exists = false;
  if (status == kStatusOk) {
    // An object that opens but has no readable header does not count as existing, and create() is
    // tried in its place.
    exists = open(file, name) == kStatusOk && header(nullptr);
    if (!exists) status = create(file, name, request->blob);
  }
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  setFlags(kConvOpen);
  std::vector<uint8_t> reply = wire::BuildImageCreateReply(number(), exists, name);
  SendBuilt(client(), std::move(reply));
  return true;
}

// Reads the tile in two calls, length first and then bytes. A failed read still gets an
// S_IMAGE_TILE reply, not S_FAIL: its head gives length 0 and one zero byte follows.
void ProxyIMAGE::runGetTile(CommandEntry& entry) {
  const std::optional<wire::ImageGetTileCommand> request =
      wire::ParseImageGetTileCommand(BytesOf(entry), TotalOf(entry));
  if (!request) return;
  ClientLog(client()->logTag(), kLogMaskImages, 0, "C_IMAGE_GET_TILE(%d,%d)",
            static_cast<int32_t>(number()), request->tile);
  if (isFinishedAtAll()) return;
  const bool full = (request->options & wire::kImageTileFull) != 0;
  std::vector<uint8_t> reply;
  uint32_t length = 0;
  bool read = readTile(request->tile, nullptr, &length, full);
  try {
    reply.resize(wire::kImageTileHeadLength + (read ? length : 1), 0);
  } catch (const std::bad_alloc&) {
    read = false;
    reply.assign(wire::kImageTileHeadLength + 1, 0);
  }
  // Starts equal to the length so that an empty tile, which skips the second read, passes the
  // comparison below. If a tile measured at 500 bytes then reads as 480, the reply becomes the
  // one-byte failure form.
  uint32_t got = length;
  if (read && length != 0)
    read = readTile(request->tile, reply.data() + wire::kImageTileHeadLength, &got, full);
  // A tile that changed between the two calls is not trusted either.
  if (!read || got != length) reply.assign(wire::kImageTileHeadLength + 1, 0);
  const uint32_t n = static_cast<uint32_t>(reply.size() - wire::kImageTileHeadLength);
  putLe32(reply.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(reply.size()));
  putLe16(reply.data() + wire::kNumberOffset, wire::S_IMAGE_TILE);
  putLe32(reply.data() + wire::kReplyConversationOffset, number());
  // In the failure form n is 1 for the filler byte, so the head is given 0 instead.
  wire::SetImageTileReplyHead(reply.data(), request->tile, read && got == length ? n : 0);
  SendCopy(client(), reply.data(), reply.size());
}

// Tiles before the last get no answer, even if writing them fails; the last one gets an
// acknowledgement or the first failure of the series. Only a message that does not parse is
// answered at once.
void ProxyIMAGE::runTile(CommandEntry& entry) {
  const std::optional<wire::ImageTileCommand> request =
      wire::ParseImageTileCommand(BytesOf(entry), TotalOf(entry));
  if (!request) {
    // Bytes that pass the message are no tile; the picture is not kept.
    if (tileFailure_ == kStatusOk) tileFailure_ = kStatusDamagedFormat;
    SendFail(client(), number(), kStatusDamagedFormat);
    return;
  }
  // The last tile also has writeTile write the directory.
  const bool last = (request->options & wire::kImageTileLast) != 0;
  const Status status = writeTile(request->tile, request->bytes, request->length, last);
  // Keeps the first failure. If the third of five tiles fails and the rest are written, the fifth
  // is answered with the third's status.
  if (status != kStatusOk && tileFailure_ == kStatusOk) tileFailure_ = status;
  if (!last) return;
  if (tileFailure_ != kStatusOk) {
    SendFail(client(), number(), tileFailure_);
    return;
  }
  std::vector<uint8_t> reply = wire::BuildImageTileAckReply(number(), request->tile);
  SendBuilt(client(), std::move(reply));
}

namespace {

ConvObject* CreateImage(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyIMAGE(&client, number);
}
// The cast holds because these handlers are registered only for kConvTypeImage, whose
// conversations CreateImage makes.
ProxyIMAGE& Of(ConvObject& c) { return static_cast<ProxyIMAGE&>(c); }
bool GetHeaderRun(ConvObject& c, CommandEntry& entry) { return Of(c).runGetHeader(entry); }
bool OpenRun(ConvObject& c, CommandEntry& entry) { return Of(c).runOpen(entry); }
bool CreateRun(ConvObject& c, CommandEntry& entry) { return Of(c).runCreate(entry); }
// The tile handlers have no result of their own and send their own answers, so these two always
// return true.
bool GetTileRun(ConvObject& c, CommandEntry& entry) {
  Of(c).runGetTile(entry);
  return true;
}
bool TileRun(ConvObject& c, CommandEntry& entry) {
  Of(c).runTile(entry);
  return true;
}

}  // namespace

// A second call does nothing, so the rows are not registered twice.
void RegisterImageCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The minimum lengths matter to the handlers: runGetHeader, runCreate and runGetTile return
  // without a reply when the message does not parse, counting on the row to refuse short ones
  // first.
  const CommandRow rows[] = {
      OpeningConversationRow(wire::C_IMAGE_GET_HEADER, "C_IMAGE_GET_HEADER", kConvTypeImage,
                             CreateImage, GetHeaderRun, wire::kImageGetHeaderMinLength),
      OpeningConversationRow(wire::C_IMAGE_OPEN, "C_IMAGE_OPEN", kConvTypeImage, CreateImage,
                             OpenRun, wire::kObjectOpenAddressOffset),
      OpeningConversationRow(wire::C_IMAGE_CREATE, "C_IMAGE_CREATE", kConvTypeImage, CreateImage,
                             CreateRun, wire::kImageCreateBlobOffset),
      OnOwnConversationRow(wire::C_IMAGE_GET_TILE, "C_IMAGE_GET_TILE", kConvTypeImage, GetTileRun,
                           wire::kImageGetTileMinLength),
      // Shorter tiles are refused by the handler with S_FAIL 34.
      OnOwnConversationRow(wire::C_IMAGE_TILE, "C_IMAGE_TILE", kConvTypeImage, TileRun),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
