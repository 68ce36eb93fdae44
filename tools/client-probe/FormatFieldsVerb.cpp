// client-probe open-fmt FILE --fields: opens the format file through the
// format-file conversation, reads its blob and the blob of its unnamed
// format with the client's own readers, and prints what they made:
//
//   field N: NAME attributes 0xWORD      one line per field
//   order: N N ...                       the rebuilt field order
//   protection: in force|none, data held|empty
//                                        whether the file's protection data
//                                        are in force and hold anything
//                                        (never the data themselves)
//   shared list: NAME                    one line per shared list, in order
//   layout: WIDTH x HEIGHT, K items      the unnamed format's header
//   item I: F field N "LABEL" shown|hidden at L,T-R,B
//                                        one line per 'F' item
//   item I: TAG                          one line per other item

#include "tools/client-probe/FormatFieldsVerb.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"

namespace norvane::probe {
namespace {

int keepBlob(void* user, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<std::vector<uint8_t>*>(user)->assign(bytes, bytes + length);
  return 0;
}

void printFields(const formats::FormatFile& file) {
  for (int field = 0; field < file.getFieldCount(); ++field)
    std::printf("field %d: %s attributes 0x%X\n", field, file.getFieldName(field),
                static_cast<unsigned>(file.attributes(field)));
  std::string order;
  for (int16_t field : file.fieldOrder()) order += " " + std::to_string(field);
  std::printf("order:%s\n", order.c_str());
  const uint8_t* block = file.protectionBlock();
  const bool held = file.protectionValue() != 0 ||
                    std::any_of(block, block + formats::FormatFile::kProtectionBlockSize,
                                [](uint8_t b) { return b != 0; });
  std::printf("protection: %s, data %s\n",
              (file.flags() & formats::kFormatFileScrambled) ? "in force" : "none",
              held ? "held" : "empty");
  for (const NamedList& list : file.namedLists())
    std::printf("shared list: %s\n", std::string(list.name.begin(), list.name.end()).c_str());
}

void printLayout(const formats::Format& format) {
  std::printf("layout: %u x %u, %zu items\n", static_cast<unsigned>(format.header().width),
              static_cast<unsigned>(format.header().height), format.itemObjects().size());
  for (const auto& object : format.itemObjects()) {
    const formats::LayoutItemData& item = object->item();
    const auto* field = dynamic_cast<const formats::FieldItem*>(object.get());
    if (field == nullptr) {
      std::printf("item %d: %c\n", object->index(), static_cast<char>(item.tag()));
      continue;
    }
    const formats::ItemRectangle r = field->rectangle();
    std::printf("item %d: F field %d \"%s\" %s at %d,%d-%d,%d\n", object->index(), item.fieldWord(),
                field->utf8Label().c_str(), field->fieldNumber() >= 0 ? "shown" : "hidden", r.left,
                r.top, r.right, r.bottom);
  }
}

}  // namespace

int RunOpenFormatFields(const char* name) {
  RFORMATFILE* conversation = nullptr;
  std::vector<uint8_t> fileBlob;
  Status status =
      OpenFormatFileSync(&conversation, name, nullptr, 0, false, keepBlob, &fileBlob, nullptr);
  std::vector<uint8_t> layoutBlob;
  if (status == kStatusOk)
    status = OpenFormatSync(nullptr, conversation, "", keepBlob, &layoutBlob, nullptr);
  if (status != kStatusOk) {
    std::printf("open failed: %d\n", static_cast<int>(status));
    if (conversation != nullptr) conversation->Release();
    return 1;
  }
  conversation->Release();

  formats::FormatFile* file = formats::FormatFile::create();
  formats::Format* format = file ? formats::Format::create(file, u"") : nullptr;
  int code = 1;
  if (format == nullptr) {
    std::printf("out of memory\n");
  } else if ((status = file->loadFromReply(fileBlob.data(), fileBlob.size())) != kStatusOk) {
    std::printf("format file not read: %d\n", static_cast<int>(status));
  } else {
    printFields(*file);
    status = format->loadFromReply(layoutBlob.data(), layoutBlob.size());
    if (status != kStatusOk) {
      std::printf("layout not read: %d\n", static_cast<int>(status));
    } else {
      printLayout(*format);
      code = 0;
    }
  }
  formats::Format::release(format);
  formats::FormatFile::release(file);
  return code;
}

}  // namespace norvane::probe
