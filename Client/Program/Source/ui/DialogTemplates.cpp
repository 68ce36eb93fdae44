/*
 * Builds, caches and hands out dialog templates. LoadDialogTemplate is the centre: it finds the
 * dialog's cache slot, returns the block there if one exists, and otherwise rewrites the library's
 * resource into a shared buffer and copies the result to the private heap. Dialogs of the table
 * have slots in an array parallel to kDialogTableData, others in a growing array of rows. The
 * cache does not notice a language change, so FreeDialogTemplateCache has to run then, and it
 * invalidates the copies handed out before.
 */
#include "Client/Program/Source/ui/DialogTemplates.h"

#include <cstring>
#include <string_view>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogLayout.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

// A cached copy: a private-heap block of a multiple of 4 bytes.
struct CachedTemplate {
  std::uint8_t* block = nullptr;
  std::size_t size = 0;
};

// Rows of dialogs that are not in the table, newest first.
struct AddedRow {
  std::uint32_t dialogId = 0;
  CachedTemplate cached;
};

CachedTemplate* g_tableCache = nullptr;  // one per table row, made on first use
AddedRow* g_added = nullptr;
std::size_t g_addedCount = 0;

// Copies made without a row to cache them in (no memory for one), kept
// until the cache is freed: callers never free a template.
struct StrayTemplate {
  // The template's bytes follow this header in the same allocation, so freeing the node frees
  // both.
  StrayTemplate* next;
};
StrayTemplate* g_strays = nullptr;

TextBuffer& templateBuffer() {
  static TextBuffer buffer;
  return buffer;
}

int tableIndex(std::uint32_t dialogId) {
  for (std::size_t r = 0; r < kDialogTableCount; ++r) {
    if (kDialogTableData[r].dialogId == dialogId) return static_cast<int>(r);
  }
  return -1;
}

CachedTemplate* tableCache(int row) {
  if (g_tableCache == nullptr) {
    // The entries are not initialised here: an empty slot is one whose block is null, so this
    // relies on the heap returning zeroed memory.
    g_tableCache =
        static_cast<CachedTemplate*>(PrivateHeapAlloc(kDialogTableCount * sizeof(CachedTemplate)));
  }
  return g_tableCache == nullptr ? nullptr : &g_tableCache[row];
}

AddedRow* findAdded(std::uint32_t dialogId) {
  for (std::size_t i = 0; i < g_addedCount; ++i) {
    if (g_added[i].dialogId == dialogId) return &g_added[i];
  }
  return nullptr;
}

// A new row at the front: the array grows by one and the old rows follow.
AddedRow* addRow(std::uint32_t dialogId) {
  auto* grown = static_cast<AddedRow*>(PrivateHeapAlloc((g_addedCount + 1) * sizeof(AddedRow)));
  if (grown == nullptr) return nullptr;
  // The bytes carry the block pointers over to the new array, so the old one is freed without
  // releasing its blocks. Rows change address here, and a pointer from findAdded does not survive
  // the call.
  if (g_addedCount != 0) std::memcpy(grown + 1, g_added, g_addedCount * sizeof(AddedRow));
  PrivateHeapFree(g_added);
  g_added = grown;
  ++g_addedCount;
  g_added[0].dialogId = dialogId;
  return &g_added[0];
}

void release(CachedTemplate* cached) {
  PrivateHeapFree(cached->block);
  *cached = CachedTemplate{};
}

const DialogControlText* findControl(const DialogTableRowData& row, std::uint32_t control) {
  for (const DialogControlText* c = row.controls; c != nullptr && c->text != 0; ++c) {
    if (c->control == control) return c;
  }
  return nullptr;
}

}  // namespace

int DialogHasTranslation(std::uint32_t dialogId) {
  const LanguageTextTable* texts = UiLanguages().textTable();
  const int row = tableIndex(dialogId);
  if (texts == nullptr || row < 0) return 0;
  const CachedTemplate* cached = tableCache(row);
  if (cached != nullptr && cached->block != nullptr) return 1;
  for (const DialogControlText* c = kDialogTableData[row].controls; c != nullptr && c->text != 0;
       ++c) {
    if (texts->text(c->text) != nullptr) return 1;
  }
  return 0;
}

const void* LoadDialogTemplate(std::uint32_t dialogId, std::uint32_t clear, std::uint32_t set,
                               std::size_t* size) {
  const int row = tableIndex(dialogId);
  CachedTemplate* cached = row >= 0 ? tableCache(row) : nullptr;
  if (row < 0) {
    AddedRow* added = findAdded(dialogId);
    // When addRow fails too, cached stays null and the template is made without a slot.
    if (added == nullptr) added = addRow(dialogId);
    if (added != nullptr) cached = &added->cached;
  }
  if (cached != nullptr && cached->block != nullptr) {
    if (size != nullptr) *size = cached->size;
    return cached->block;
  }
  const ModuleHandle library = UiResourceModule();
  const ResourceEntry* entry =
      library == nullptr ? nullptr
                         : library->find(kResourceDialog, static_cast<std::uint16_t>(dialogId));
  if (entry == nullptr) return nullptr;
  // With no slot and no style change the resource's bytes serve directly, untranslated, and
  // nothing is allocated.
  if (cached == nullptr && clear == 0 && set == 0) {
    if (size != nullptr) *size = entry->bytes.size();
    return entry->bytes.data();
  }
  const DialogTableRowData* tableRow = row >= 0 ? &kDialogTableData[row] : nullptr;
  // One buffer serves each rewrite, so its contents have to be copied out before the next one.
  TextBuffer& buffer = templateBuffer();
  if (!RewriteDialogTemplate(entry->bytes, tableRow, UiLanguages().textTable(), clear, set,
                             &buffer)) {
    return nullptr;
  }
  // Rounds up to a multiple of 4: 50 becomes 53 & ~3 = 52, and 52 stays 52.
  const std::size_t length = (static_cast<std::size_t>(buffer.length()) + 3) & ~std::size_t{3};
  if (cached == nullptr) {
    auto* stray = static_cast<StrayTemplate*>(PrivateHeapAlloc(sizeof(StrayTemplate) + length));
    if (stray == nullptr) return nullptr;
    stray->next = g_strays;
    g_strays = stray;
    auto* block = reinterpret_cast<std::uint8_t*>(stray + 1);
    std::memcpy(block, buffer.data(), static_cast<std::size_t>(buffer.length()));
    if (size != nullptr) *size = length;
    return block;
  }
  auto* block = static_cast<std::uint8_t*>(PrivateHeapAlloc(length));
  if (block == nullptr) return nullptr;
  std::memcpy(block, buffer.data(), static_cast<std::size_t>(buffer.length()));
  cached->block = block;
  cached->size = length;
  // The block is in its slot already, so for a table dialog this test comes down to whether a text
  // table is loaded. The layout works on the cached block itself.
  if (tableRow != nullptr && DialogHasTranslation(dialogId))
    AutoLayoutDialog(*tableRow, block, length);
  if (size != nullptr) *size = length;
  return block;
}

void FreeDialogTemplateCache() {
  // The blocks go but the table array stays, its slots reset for the next load.
  if (g_tableCache != nullptr) {
    for (std::size_t r = 0; r < kDialogTableCount; ++r) release(&g_tableCache[r]);
  }
  for (std::size_t i = 0; i < g_addedCount; ++i) release(&g_added[i].cached);
  PrivateHeapFree(g_added);
  g_added = nullptr;
  g_addedCount = 0;
  while (g_strays != nullptr) {
    StrayTemplate* next = g_strays->next;
    PrivateHeapFree(g_strays);
    g_strays = next;
  }
}

int DialogCaptionText(std::uint32_t dialogId, char16_t* buffer, int size) {
  // Emptied first, so that each early return leaves a terminated string; a size of 0 writes
  // nothing.
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  const int row = tableIndex(dialogId);
  if (row < 0) return 0;
  const DialogControlText* caption = findControl(kDialogTableData[row], 0);
  if (caption == nullptr) return 0;
  return LoadUiStringW(caption->text, buffer, size);
}

void LayoutDialog(std::uint32_t dialogId) {
  const int row = tableIndex(dialogId);
  // Loading with 0, 0 fills an empty slot with the resource's own style, which later requests then
  // get whatever bits they pass.
  if (row < 0 || LoadDialogTemplate(dialogId, 0, 0) == nullptr) return;
  CachedTemplate* cached = tableCache(row);
  // A load can succeed without filling a slot, by returning the resource's bytes or a stray copy,
  // and those are not laid out.
  if (cached != nullptr && cached->block != nullptr) {
    AutoLayoutDialog(kDialogTableData[row], cached->block, cached->size, true);
  }
}

void LayoutAllDialogs() {
  for (std::size_t r = 0; r < kDialogTableCount; ++r) LayoutDialog(kDialogTableData[r].dialogId);
}

void RunDialogAnalysisWhenAsked() {
  if (ReadIniInt("Debug", "Dialog Analysis", 0, GetPrivateIniPath()) != 0) LayoutAllDialogs();
}

bool ReadUiDialogTemplate(std::uint32_t dialogId, DialogTemplate* out) {
  std::size_t size = 0;
  const void* bytes = LoadDialogTemplate(dialogId, 0, 0, &size);
  std::string_view view;
  if (bytes != nullptr) {
    view = std::string_view(static_cast<const char*>(bytes), size);
  } else if (ModuleHandle module = UiResourceModule()) {
    const ResourceEntry* entry = module->find(kResourceDialog, static_cast<uint16_t>(dialogId));
    if (entry != nullptr) view = entry->bytes;
  }
  // For a damaged resource the load returns null and the fallback bytes then fail this read, so
  // the result is false.
  return !view.empty() && ReadDialogTemplate(view, out) == kPlatformOk;
}

}  // namespace norvane
