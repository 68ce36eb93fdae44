// Feeds outside bytes to the client's readers of FormatFile blob items:
// every item of the blob goes to every reader, whatever its tag, so each
// reader meets any bytes. Whatever a reader hands out must lie inside the
// item it read, and the blob check must agree with the readers.

#include <cstdlib>
#include <vector>

#include "Engine/storage/shared/FormatFileBlobItems.h"

using namespace norvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// [p, p + n) lies inside the item.
void requireInside(const BlobItem& item, const void* p, uint64_t n) {
  const auto* at = static_cast<const uint8_t*>(p);
  require(at >= item.bytes && at <= item.bytes + item.length);
  require(n <= uint64_t(item.bytes + item.length - at));
}

void readEveryWay(const BlobItem& item) {
  FieldTableRef table;
  if (ReadFieldTableItem(item, &table) == kStatusOk) {
    requireInside(item, table.attributes, table.names.size());
    for (std::string_view name : table.names) requireInside(item, name.data(), name.size() + 1);
  }
  std::vector<uint16_t> fields;
  if (ReadFieldNumberItem(item, &fields) == kStatusOk)
    requireInside(item, item.bytes + 7, 2 * uint64_t(fields.size()));
  std::vector<std::string_view> texts;
  if (ReadFieldDescriptionsItem(item, &texts) == kStatusOk)
    for (std::string_view text : texts) requireInside(item, text.data(), text.size());
  std::vector<NamedListRef> lists;
  if (ReadNamedListsItem(item, &lists) == kStatusOk)
    for (const NamedListRef& list : lists) {
      requireInside(item, list.name, 2 * uint64_t(list.nameUnits));
      requireInside(item, list.text, list.textLength);
    }
  std::vector<FieldPictureRef> pictures;
  if (ReadFieldPicturesItem(item, &pictures) == kStatusOk)
    for (const FieldPictureRef& picture : pictures)
      requireInside(item, picture.data, picture.length);
  std::vector<ValidatorRecordRef> validators;
  if (ReadValidatorsItem(item, &validators) == kStatusOk)
    for (const ValidatorRecordRef& v : validators) requireInside(item, v.data, v.dataLength);
  SpellingSettingsRef spelling;
  if (ReadSpellingItem(item, &spelling) == kStatusOk)
    requireInside(item, spelling.fieldSet, spelling.fieldSetLength);
  ScrambledSettingsRef scrambled;
  require(ReadScrambledItem(item, &scrambled) == kStatusOk);
  ClientDatabaseSettings settings;
  require(ReadClientDatabaseSettingsItem(item, &settings) == kStatusOk);
  CustomisationRef customisation;
  if (ReadCustomisationItem(item, &customisation) == kStatusOk)
    requireInside(item, customisation.list, customisation.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Status check = CheckClientFormatFileBlob(data, size);
  require(check == kStatusOk || check == kStatusDamagedFormat);
  BlobItemWalk walk(data, size, kStatusDamagedFormat);
  BlobItem item;
  while (walk.next(&item)) readEveryWay(item);
  return 0;
}
