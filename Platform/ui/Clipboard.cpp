/*
 * Runs the open, empty, set and close sequence over QClipboard. New content gathers in one pending
 * QMimeData, and the close publishes it whole; a session that only reads leaves the clipboard as
 * it was. While something is pending, reads come from it and not from QClipboard. The same state
 * object tracks memory blocks in two groups with different lives, those handed in and those given
 * out. The two Ole functions work without the clipboard being open.
 */
#include "Platform/ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <map>
#include <memory>
#include <vector>

#include "Platform/ui/DataTransfer.h"

namespace norvane {
namespace {

void freeBlocks(std::vector<HGLOBAL>* blocks) {
  for (HGLOBAL block : *blocks) GlobalFree(block);
  blocks->clear();
}

struct ClipboardState {
  // The blocks still held when the process ends are freed with it.
  ~ClipboardState() {
    freeBlocks(&handedOver);
    for (auto& [format, block] : givenOut) GlobalFree(block);
  }

  bool open = false;
  WindowHandle owner = 0;
  // The content started by EmptyClipboard, published at the close.
  std::unique_ptr<QMimeData> pending;
  // Blocks handed over by SetClipboardData, kept until the next empty.
  std::vector<HGLOBAL> handedOver;
  // Blocks given out by GetClipboardData, freed at the close.
  std::map<std::uint32_t, HGLOBAL> givenOut;
};

ClipboardState& state() {
  static ClipboardState clipboard;
  return clipboard;
}

// The pointer is borrowed from pending or from QClipboard, so callers use it at once and do not
// keep it.
const QMimeData* currentData() {
  if (state().pending) return state().pending.get();
  return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

}  // namespace

bool OpenClipboard(WindowHandle window) {
  if (state().open) return false;
  state().open = true;
  state().owner = window;
  return true;
}

bool CloseClipboard() {
  ClipboardState& clipboard = state();
  if (!clipboard.open) return false;
  clipboard.open = false;
  clipboard.owner = 0;
  for (auto& [format, block] : clipboard.givenOut) GlobalFree(block);
  clipboard.givenOut.clear();
  // Pending but empty content counts too: EmptyClipboard and then the close clears the clipboard.
  // The release leaves pending null, so later reads go to QClipboard again.
  if (clipboard.pending) {
    // The clipboard takes the MIME data over.
    QGuiApplication::clipboard()->setMimeData(clipboard.pending.release(), QClipboard::Clipboard);
  }
  return true;
}

bool EmptyClipboard() {
  ClipboardState& clipboard = state();
  if (!clipboard.open) return false;
  // These blocks may date from earlier sessions, since the close does not free them.
  freeBlocks(&clipboard.handedOver);
  clipboard.pending = std::make_unique<QMimeData>();
  return true;
}

HGLOBAL SetClipboardData(std::uint32_t format, HGLOBAL block) {
  ClipboardState& clipboard = state();
  if (!clipboard.open || block == nullptr) return nullptr;
  if (!clipboard.pending) clipboard.pending = std::make_unique<QMimeData>();
  // A block is recorded only once its data was taken; recording a refused one would later free
  // memory that is still the caller's.
  if (!PutBlockIntoMimeData(clipboard.pending.get(), format, block)) return nullptr;
  clipboard.handedOver.push_back(block);
  return block;
}

bool SetClipboardBitmap(GdiHandle bitmap) {
  ClipboardState& clipboard = state();
  const QImage* image = gdi_internal::BitmapImage(bitmap);
  if (!clipboard.open || image == nullptr) return false;
  if (!clipboard.pending) clipboard.pending = std::make_unique<QMimeData>();
  // A deep copy, so drawing on the bitmap later does not change the clipboard.
  clipboard.pending->setImageData(image->copy());
  return true;
}

HGLOBAL GetClipboardData(std::uint32_t format) {
  ClipboardState& clipboard = state();
  if (!clipboard.open) return nullptr;
  const QMimeData* data = currentData();
  if (data == nullptr) return nullptr;
  HGLOBAL block = BlockFromMimeData(*data, format);
  if (block == nullptr) return nullptr;
  // One block is kept per format: a second request for the same format frees the first block,
  // whose pointer must not be used after that.
  auto [at, added] = clipboard.givenOut.emplace(format, block);
  if (!added) {
    GlobalFree(at->second);
    at->second = block;
  }
  return block;
}

bool IsClipboardFormatAvailable(std::uint32_t format) {
  const QMimeData* data = currentData();
  if (format == CF_BITMAP) return data != nullptr && data->hasImage();
  return data != nullptr && MimeDataHasFormat(*data, format);
}

std::uint32_t EnumClipboardFormats(std::uint32_t format) {
  if (!state().open) return 0;
  const QMimeData* data = currentData();
  if (data == nullptr) return 0;
  const std::vector<std::uint32_t> formats = FormatsOfMimeData(*data);
  if (format == 0) return formats.empty() ? 0 : formats.front();
  // The list is built anew on each call and the format alone marks the place: with formats 13 and
  // 1, passing 0 gives 13, 13 gives 1, and 1 gives 0. A format not in the list also gives 0.
  for (std::size_t i = 0; i + 1 < formats.size(); ++i) {
    if (formats[i] == format) return formats[i + 1];
  }
  return 0;
}

WindowHandle GetOpenClipboardWindow() { return state().open ? state().owner : 0; }

HRESULT OleGetClipboard(IDataObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const QMimeData* data = currentData();
  if (data == nullptr) return CLIPBRD_E_CANT_OPEN;
  *object = CreateMimeDataObject(*data);
  return *object != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT OleSetClipboard(IDataObject* object) {
  QMimeData* data = object != nullptr ? CreateDataObjectMimeData(object) : new QMimeData;
  if (data == nullptr) return E_OUTOFMEMORY;
  // QClipboard owns the data from here and it is current at once; content still pending would
  // replace it at the close.
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  return S_OK;
}

}  // namespace norvane
