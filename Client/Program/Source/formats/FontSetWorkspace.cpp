/*
 * Saves a font set's description as a workspace item and rebuilds the set through the two
 * callbacks handed to the reader.
 */
#include "Client/Program/Source/formats/FontSetWorkspace.h"

namespace norvane {
namespace {

void* thawSet(WorkspaceItemReader*, const uint8_t* data, uint32_t length) {
  FontSetDescription description;
  if (!ReadFontSetDescription(data, length, &description)) return nullptr;
  return CreateFontSet(0, description, false);
}

void releaseSet(void* set) { FontSet::release(static_cast<FontSet*>(set)); }

}  // namespace

int32_t FreezeFontSet(const FontSet* set, WorkspaceItemWriter* writer) {
  int32_t item = 0;
  // A nonzero result ends the call with whatever id item holds. Only a zero result goes on to
  // dereference set, so a null set has to be stopped here.
  if (writer->itemFor(kItemFontSet, reinterpret_cast<uintptr_t>(set), &item) != 0) return item;
  uint8_t bytes[kFontSetDescriptionSize];
  WriteFontSetDescription(set->description, bytes);
  writer->writeItem(item, bytes, sizeof bytes);
  return item;
}

FontSet* ThawFontSet(WorkspaceItemReader* reader, int32_t item) {
  auto* set = static_cast<FontSet*>(reader->objectFor(kItemFontSet, releaseSet, item, thawSet));
  if (set != nullptr) set->addRef();
  return set;
}

}  // namespace norvane
