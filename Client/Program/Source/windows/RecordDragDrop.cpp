/*
 * Decides what a paste or drop may do in record windows. Clipboard side: a refresh rebuilds one
 * shared permission word from the field handlers, and only after a noted clipboard change unless a
 * setting grants everything. Drag side: the permissions for the dragged data are worked out per
 * field kind and passed, with keys and allowed effects, to the effect choice; they never touch the
 * shared word. The remaining functions check raw file blocks before trusting their sizes and tell
 * clicks from drags.
 */
#include "Client/Program/Source/windows/RecordDragDrop.h"

#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/DroppedFiles.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/windows/DataObjectText.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::windows {

namespace {

constexpr std::uint32_t kTraceMaskClipboardFormats = 0x10000000;
constexpr std::uint32_t kAllPastePermissions =
    kPasteText | kPasteObjectLink | kPasteObject | kPastePicture;
constexpr std::size_t kGroupDescriptorBytes = 332;
constexpr std::size_t kGroupDescriptorNameAt = 72;

std::uint32_t g_pastePermissions = 0;
// -1 marks a setting not yet read; ForgetDragDropSettings puts it back so the next query goes to
// the ini file.
int g_fixClipboardListener = -1;
int g_listDroppedFormats = -1;

int ReadPrivateSetting(const char* section, const char* key, int defaultValue) {
  return ReadIniInt(section, key, defaultValue, GetPrivateIniPath());
}

void TraceClipboardFormats() {
  // Leaves before opening the clipboard, so the listing costs nothing while its trace bit is off.
  if ((LogMask0.load() & kTraceMaskClipboardFormats) == 0) return;
  ::IDataObject* data = nullptr;
  if (FAILED(OleGetClipboardChecked(&data, "UpdatePastePermissions")) || data == nullptr) return;
  TraceLog(kTraceMaskClipboardFormats, 0, "List of formats available in the Clipboard object:");
  IEnumFORMATETC* formats = nullptr;
  if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &formats)) && formats != nullptr) {
    FORMATETC format{};
    while (formats->Next(1, &format, nullptr) == S_OK)
      TraceLog(kTraceMaskClipboardFormats, 0, "%s", ClipboardFormatName(format.cfFormat));
    formats->Release();
  }
  TraceLog(kTraceMaskClipboardFormats, 0, "End of format list.");
  data->Release();
}

// Accepts every name: the walk only proves the list intact.
class DropListCheck final : public DroppedFileVisitor {
 public:
  int visitName(const char16_t*) override { return 0; }
};

}  // namespace

bool FixClipboardListenerBug() {
  if (g_fixClipboardListener < 0)
    g_fixClipboardListener = ReadPrivateSetting("Norvane", "Fix Clipboard Listener Bug", 0);
  return g_fixClipboardListener != 0;
}

bool ListDroppedFormats() {
  if (g_listDroppedFormats < 0)
    g_listDroppedFormats = ReadPrivateSetting("Debug", "List Dropped Formats", 0);
  return g_listDroppedFormats != 0;
}

bool OleDragDropEnabled() { return ReadPrivateSetting("Norvane", "DragDrop", 1) != 0; }

void ForgetDragDropSettings() {
  g_fixClipboardListener = -1;
  g_listDroppedFormats = -1;
}

std::uint32_t PastePermissions() { return g_pastePermissions; }
void SetPastePermissions(std::uint32_t permissions) { g_pastePermissions = permissions; }

void UpdatePastePermissions(PerWindow* window) {
  // This path returns before clipboardChanged is looked at, so a pending change stays flagged.
  if (FixClipboardListenerBug()) {
    g_pastePermissions = kAllPastePermissions;
    return;
  }
  FrameState& frame = TheFrame();
  if (!frame.clipboardChanged) return;
  frame.clipboardChanged = false;
  TraceClipboardFormats();
  // Starts from zero because the loop only adds bits; without this, permissions from the previous
  // clipboard contents would linger.
  g_pastePermissions = 0;
  TraceLog(kTraceMaskClipboardFormats, 0, "Updating clipboard paste permissions...");
  for (const int kind : {kFieldKindText, kFieldKindPicture, kFieldKindObject})
    g_pastePermissions |= FieldFunctionsOfKind(kind).queryPaste(window);
  TraceLog(kTraceMaskClipboardFormats, 0,
           "Clipboard paste permissions updated: text=%d img=%d obj=%d",
           (g_pastePermissions & kPasteText) != 0 ? 1 : 0,
           (g_pastePermissions & kPastePicture) != 0 ? 1 : 0,
           (g_pastePermissions & kPasteObject) != 0 ? 1 : 0);
}

// Copy and move are settled first, and link is the fallback. With allowed = 3 (copy and move), no
// keys give move and Ctrl gives copy; Shift alone changes nothing. Ctrl+Shift skips straight to
// the link test, as does a source that allows neither copy nor move.
std::uint32_t ChooseDropEffect(std::uint32_t keyState, std::uint32_t allowed, int kind,
                               std::uint32_t permissions) {
  if (kind < 0 || permissions == 0) return kDropEffectNone;
  const bool ctrl = (keyState & kDragKeyControl) != 0;
  const bool shift = (keyState & kDragKeyShift) != 0;
  const bool copy = (allowed & kDropEffectCopy) != 0;
  const bool move = (allowed & kDropEffectMove) != 0;
  if (!(ctrl && shift)) {
    if (kind == kFieldKindObject && (permissions & kPasteObject) == 0) return kDropEffectNone;
    if (copy && move) return ctrl ? kDropEffectCopy : kDropEffectMove;
    if (copy) return kDropEffectCopy;
    if (move) return kDropEffectMove;
  }
  if ((permissions & kPasteObjectLink) != 0 && (allowed & kDropEffectLink) != 0)
    return kDropEffectLink;
  return kDropEffectNone;
}

std::uint32_t DropPermissionsForKind(::IDataObject* data, int kind) {
  if (data == nullptr || kind != kFieldKindText) return 0;
  std::uint32_t permissions = VrelGetTextFormat(data, false) != 0 ? kPasteText : 0;
  FORMATETC url{static_cast<CLIPFORMAT>(RegisterClipboardFormatA("UniformResourceLocator")),
                nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // QueryGetData only asks whether the format is offered, so no data is transferred and nothing
  // needs releasing.
  if (data->QueryGetData(&url) == S_OK) permissions |= kPasteObjectLink;
  return permissions;
}

bool DropGoesToFrame(::IDataObject* data) {
  if (data == nullptr) return false;
  const std::vector<std::uint8_t> block = DataObjectBytes(data, CF_HDROP);
  // The fixed DROPFILES header must fit before the list behind it is walked.
  if (block.size() < sizeof(DROPFILES)) return false;
  DropListCheck check;
  if (ForEachDroppedFile(&check, block.data(), block.size()) != S_OK) return false;
  // Reached only with an intact list, so a false answer here means the files are droppable, not
  // that the block is damaged.
  return !HasDroppableFilesBlock(block.data(), block.size());
}

bool ReadGroupDescriptorNames(const void* block, std::size_t size,
                              std::vector<std::string>* names) {
  names->clear();
  if (block == nullptr || size < sizeof(std::uint32_t)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  std::uint32_t count = 0;
  std::memcpy(&count, bytes, sizeof count);
  // Dividing the remaining size avoids a product that could overflow. A 668-byte block leaves 664
  // after the count, room for 2 descriptors, so a count of 3 is refused. A count of 0 succeeds
  // with an empty list.
  if (count > (size - sizeof count) / kGroupDescriptorBytes) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(
        bytes + sizeof count + i * kGroupDescriptorBytes + kGroupDescriptorNameAt);
    // The length is bounded because a name filling its whole field may have no terminator.
    names->emplace_back(name, strnlen(name, kFileDescriptorNameChars));
  }
  return true;
}

bool IsQuickRelease(const DragPress& press, std::uint32_t releaseTick, Point release,
                    std::uint32_t doubleClickMs, int cx, int cy) {
  if (!press.timeKnown) return false;
  // Unsigned subtraction stays right when the tick counter wraps: a press at 0xFFFFFFF0 and a
  // release at 0x10 are 32 ms apart.
  if (releaseTick - press.tick >= doubleClickMs) return false;
  // Both limits are strict: with cx = 4, a shift of 3 either way still counts as a click and 4
  // does not.
  return std::abs(release.x - press.screen.x) < cx && std::abs(release.y - press.screen.y) < cy;
}

}  // namespace norvane::windows
