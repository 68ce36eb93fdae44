/*
 * Turns open format files and loaded layouts into workspace records and back. On the way out, the
 * Freeze functions ask the writer for an item, gather name and saved state from the live object,
 * and pass the Build functions' bytes on. On the way in, the Read functions check and split the
 * bytes, and the Make functions turn the result into commands whose contexts RestoreSavedState
 * fills. Build and Read share the offsets below, so a change of layout has to be made in both.
 */
#include "Client/Program/Source/formats/FormatWorkspaceRecords.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::formats {
namespace {

constexpr std::size_t kOptionsOffset = 0;
constexpr std::size_t kProfileOffset = 2;
constexpr std::size_t kCredentialKindOffset = 4;
constexpr std::size_t kReservedBytes = 8;
// The credential kind ends at 6 and the 8 reserved bytes follow it: 6 + 8 = 14.
constexpr std::size_t kFileNameOffset = 14;
constexpr std::size_t kLayoutNameOffset = 4;

// The NUL-terminated text at offset: its length, or -1 when the NUL is
// missing.
std::ptrdiff_t textAt(const std::uint8_t* data, std::size_t length, std::size_t offset) {
  // Must come before the search: length - offset is unsigned and would wrap for a record shorter
  // than the offset.
  if (offset >= length) return -1;
  const void* nul = std::memchr(data + offset, 0, length - offset);
  return nul ? static_cast<const std::uint8_t*>(nul) - (data + offset) : -1;
}

std::vector<std::uint8_t> savedStateOf(const MessageCache& cache) {
  std::vector<std::uint8_t> state(cache.serializedSize());
  if (!state.empty()) cache.serialize(state.data());
  return state;
}

void append(std::vector<std::uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

}  // namespace

std::vector<std::uint8_t> BuildFormatFileRecord(const FormatFileRecord& record) {
  // The 1 is the name's NUL. A name of 711 bytes just fits (14 + 711 + 1 = 726), one of 712 gives
  // an empty result. The saved state is not counted.
  if (kFileNameOffset + record.name.size() + 1 > kFormatFileRecordLimit) return {};
  // Zero-filled, so the reserved bytes need no write of their own.
  std::vector<std::uint8_t> out(kFileNameOffset, 0);
  // Options 0x0B, for example, go out as 0x03.
  putLe16(out.data() + kOptionsOffset, record.openOptions & ~kOpenOptionNotSaved);
  putLe16(out.data() + kProfileOffset, record.profile);
  // No credential is remembered: kind 0, whatever was read.
  putLe16(out.data() + kCredentialKindOffset, kCredentialNone);
  append(&out, record.name);
  out.insert(out.end(), record.savedState.begin(), record.savedState.end());
  return out;
}

Status ReadFormatFileRecord(const std::uint8_t* data, std::size_t length, FormatFileRecord* out) {
  *out = FormatFileRecord();
  const std::ptrdiff_t nameLength = textAt(data, length, kFileNameOffset);
  // Past this check the record has at least 15 bytes, the fixed part and a NUL, so the fixed
  // fields can be read without further checks.
  if (length < kFileNameOffset || nameLength < 0) return kStatusDamagedFormat;
  out->openOptions = getLe16(data + kOptionsOffset);
  out->profile = getLe16(data + kProfileOffset);
  out->credentialKind = getLe16(data + kCredentialKindOffset);
  out->name.assign(reinterpret_cast<const char*>(data + kFileNameOffset),
                   static_cast<std::size_t>(nameLength));
  // The NUL was found inside the data, so this is at most length. A name of 3 bytes has its NUL at
  // 17 and the rest starts at 18.
  std::size_t at = kFileNameOffset + static_cast<std::size_t>(nameLength) + 1;
  switch (out->credentialKind) {
    case kCredentialNone:
      break;
    case kCredentialPlain:
    case kCredentialProtected:
      // The subtraction cannot wrap, as at never passes length. Exactly 40 bytes left is enough
      // and leaves an empty saved state.
      if (length - at < kCredentialBytes) return kStatusDamagedFormat;
      // A protected credential needs the key of the program that wrote it,
      // which this one does not have: it is skipped.
      if (out->credentialKind == kCredentialPlain)
        out->credential.assign(data + at, data + at + kCredentialBytes);
      at += kCredentialBytes;
      break;
    default:
      // With an unknown kind there is no telling where the saved state starts. The fields read so
      // far stay in out, so callers must go by the status.
      return kStatusDamagedFormat;
  }
  out->savedState.assign(data + at, data + length);
  return kStatusOk;
}

std::vector<std::uint8_t> BuildFormatRecord(const FormatRecord& record) {
  std::vector<std::uint8_t> out(kLayoutNameOffset, 0);
  // The cast keeps the bits: -1 is stored as FF FF FF FF and ReadFormatRecord gets -1 back.
  putLe32(out.data(), static_cast<std::uint32_t>(record.formatFileRecord));
  append(&out, record.name);
  out.insert(out.end(), record.savedState.begin(), record.savedState.end());
  return out;
}

Status ReadFormatRecord(const std::uint8_t* data, std::size_t length, FormatRecord* out) {
  *out = FormatRecord();
  const std::ptrdiff_t nameLength = textAt(data, length, kLayoutNameOffset);
  if (length < kLayoutNameOffset || nameLength < 0) return kStatusDamagedFormat;
  out->formatFileRecord = static_cast<std::int32_t>(getLe32(data));
  out->name.assign(reinterpret_cast<const char*>(data + kLayoutNameOffset),
                   static_cast<std::size_t>(nameLength));
  // For the name "AB" the NUL is at 6 and the state starts at 7; a record that ends with the NUL
  // gives an empty state.
  out->savedState.assign(data + kLayoutNameOffset + nameLength + 1, data + length);
  return kStatusOk;
}

std::string FormatFileDumpText(std::int32_t recordNumber, const FormatFileRecord& record) {
  // For the kinds a record may have, the text around the name takes at most 61 characters, so 64
  // leaves room for the NUL too.
  std::string text(64 + record.name.size(), '\0');
  const int n =
      std::snprintf(text.data(), text.size(),
                    "%4.4X FormatFile:\r\n\t\"%s\"\r\n\tnProfile=%d, bPasswordStored=%d",
                    static_cast<unsigned>(recordNumber), record.name.c_str(),
                    static_cast<int>(record.profile), static_cast<int>(record.credentialKind));
  // Cuts off the unused tail, since n does not count the NUL; an error from snprintf gives an
  // empty text.
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

std::string FormatDumpText(std::int32_t recordNumber, const FormatRecord& record) {
  // The text around the name takes at most 43 characters here, both numbers at eight digits.
  std::string text(48 + record.name.size(), '\0');
  const int n =
      std::snprintf(text.data(), text.size(), "%4.4X Format:\r\n\t\"%s\"\r\n\tFormatFile=%4.4X",
                    static_cast<unsigned>(recordNumber), record.name.c_str(),
                    static_cast<unsigned>(record.formatFileRecord));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

void RestoreSavedState(const std::vector<std::uint8_t>& state, MessageCache* context) {
  // A state with nothing after the identifier is not used at all, and the size subtraction below
  // stays above zero.
  if (state.size() <= kMessageCacheIdentifierSize) return;
  context->set(state.data() + kMessageCacheIdentifierSize,
               static_cast<std::uint32_t>(state.size() - kMessageCacheIdentifierSize), true);
  context->setIdentifier(state.data());
}

FormatFileCommand* MakeReopenCommand(const FormatFileRecord& record) {
  auto* command = new FormatFileCommand();
  if (!command) return nullptr;
  // A reopen without its file's name would open nothing.
  if (FAILED(command->setName(record.name.c_str()))) {
    // Only the failure path releases the command; on success it passes to the caller.
    command->Release();
    return nullptr;
  }
  command->openMode = record.openOptions;
  RestoreSavedState(record.savedState, &command->context());
  return command;
}

FormatCommand* MakeReloadCommand(FormatFile* file, const FormatRecord& record) {
  auto* command = new FormatCommand();
  if (!command) return nullptr;
  command->formatFile = file;
  if (FAILED(command->setName(record.name.c_str()))) {
    command->Release();
    return nullptr;
  }
  RestoreSavedState(record.savedState, &command->context());
  return command;
}

std::int32_t FreezeFormatFileRecord(FormatFile* file, WorkspaceItemWriter* writer) {
  if (!file) return 0;
  std::int32_t item = 0;
  // The kind and the object's address are the key. A result other than 0 means there is nothing to
  // write, and the caller gets the item as itemFor left it.
  if (writer->itemFor(kItemFormatFile, reinterpret_cast<std::uintptr_t>(file), &item) != 0)
    return item;
  FormatFileRecord record;
  record.profile = static_cast<std::uint16_t>(file->profileNumber());
  RFORMATFILE* conversation = file->conversation();
  // Without a conversation the file's path stands in for the display name and the saved state
  // stays empty.
  record.name = conversation ? conversation->displayName() : file->filePath();
  if (conversation) record.savedState = savedStateOf(conversation->openReplyCache());
  const std::vector<std::uint8_t> bytes = BuildFormatFileRecord(record);
  if (bytes.empty()) return -1;  // a name too long for the record
  writer->writeItem(item, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return item;
}

std::int32_t FreezeFormatRecord(Format* format, WorkspaceItemWriter* writer) {
  if (!format) return 0;
  // Comes first because the layout's record stores this number, 0 for a layout without a file.
  // Several layouts of one file get the same number, as the file's item is looked up by its
  // address.
  const std::int32_t fileItem = FreezeFormatFileRecord(std::as_const(*format).formatFile(), writer);
  std::int32_t item = 0;
  if (writer->itemFor(kItemFormat, reinterpret_cast<std::uintptr_t>(format), &item) != 0)
    return item;
  FormatRecord record;
  record.formatFileRecord = fileItem;
  record.name = Utf16ToAnsiText(format->getName());
  // A layout without a request gets an empty state, which RestoreSavedState later passes over.
  if (format->request()) record.savedState = savedStateOf(format->request()->openReplyCache());
  const std::vector<std::uint8_t> bytes = BuildFormatRecord(record);
  writer->writeItem(item, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return item;
}

}  // namespace norvane::formats
