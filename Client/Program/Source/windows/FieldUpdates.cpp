#include "Client/Program/Source/windows/FieldUpdates.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/windows/RecordSink.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kFieldArrived = 3;

bool ExtraTextArrived(PerWindow* window, int slotIndex) {
  RecordSlot* slot = window->slot(slotIndex);
  if (slot == nullptr || slot->sink == nullptr) return false;
  const RRECREQUEST* requester = slot->sink->blocks().requester();
  return requester != nullptr && requester->fieldState(0) >= kFieldArrived;
}

}  // namespace

int ExtraTextScrollMax(int lines, int lineHeight, int clientHeight) {
  return std::max(1, lines * lineHeight - clientHeight);
}

void UpdateExtraTextScroll(PerWindow* window) {
  if (window == nullptr) return;
  const int current = window->currentSlotIndex();
  PerWindow::ensureSlotLoaded(window, current);
  if (!ExtraTextArrived(window, current)) return;
  formats::TextGenerator* generator = PerWindow::getTextGenerator(window, current);
  if (generator == nullptr) return;
  Rect client;
  GetClientRect(window->hBack, &client);
  const DcHandle dc = GetDC(window->hBack);
  std::int32_t height = 0;
  std::int32_t lines = 0;
  formats::MeasureFace(dc, client.width(), window->fontSet(), generator, false, &height, &lines);
  ReleaseDC(window->hBack, dc);
  const int max = ExtraTextScrollMax(lines, FontSet::metric(window->fontSet(), 1), client.height());
  int minimum = 0;
  int maximum = 0;
  GetScrollRange(window->window, kSbVert, &minimum, &maximum);
  const bool editMode = (window->layoutFlags & kLayoutEditMode) != 0;
  if (!(editMode && maximum >= max)) SetScrollRange(window->window, kSbVert, minimum, max, true);
  window->updateFlags &= ~kUpdateBackResized;
}

}  // namespace norvane::windows
