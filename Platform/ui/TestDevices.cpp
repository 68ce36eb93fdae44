/*
 * Makes devices with fixed metrics or a drawing record, and reads those records back. A test
 * either creates a DC with a page of its own through makeTestDc, or turns on the window switch,
 * after which DeviceForWindow hands out one recording device for each window. The recorded lists
 * sit on the device and not on the DC, so a window's record is found through the map even after
 * its DC is released. The switch and the map are shared by the whole process, so a test that turns
 * the switch on has to turn it off again.
 */
#include "Platform/ui/TestDevices.h"

#include <map>

#include "Platform/ui/DrawingState.h"

namespace norvane {
namespace {

// The result is empty for 24 and 32 bits, which GetDeviceCaps reports as -1 colours.
std::vector<ColorRef> paletteOf(int bitsPixel) {
  std::vector<ColorRef> palette;
  if (bitsPixel == 1) {
    palette = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
  } else if (bitsPixel == 4) {
    palette = SixteenColorPalette();
  } else if (bitsPixel == 8) {
    // Six levels in steps of 51 reach from 0 to 255 and give 216 colours; r = 1, g = 2, b = 3 is
    // Rgb(51, 102, 153) at index 36 + 12 + 3 = 51.
    for (int r = 0; r < 6; ++r) {
      for (int g = 0; g < 6; ++g) {
        for (int b = 0; b < 6; ++b) palette.push_back(Rgb(r * 51, g * 51, b * 51));
      }
    }
    // None of these greys is a multiple of 51, so the cube lacks them. With them the palette has
    // 219 entries.
    for (ColorRef extra : {Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(240, 240, 240)}) {
      palette.push_back(extra);
    }
  }
  return palette;
}

DcHandle makeTestDc(draw_internal::DeviceKind kind, int width, int height, int dpi, int bitsPixel) {
  // The dpi must be above zero because GetDeviceCaps divides by it; the upper limits bound the
  // memory of the page.
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000 || dpi <= 0 || dpi > 4800) {
    return 0;
  }
  if (bitsPixel != 1 && bitsPixel != 4 && bitsPixel != 8 && bitsPixel != 24 && bitsPixel != 32) {
    return 0;
  }
  auto device = std::make_shared<draw_internal::Device>();
  device->kind = kind;
  device->dpiX = device->dpiY = dpi;
  device->bitsPixel = bitsPixel;
  // Only the reported technology changes: 96 and 150 dpi say display, 300 says printer. The kind
  // stays as given, so GetDeviceCaps still takes the size from the page.
  device->technology = dpi > 150 ? 2 : 1;  // a printer at printer resolutions
  device->palette = paletteOf(bitsPixel);
  QImage page(width, height, QImage::Format_RGB32);
  // QImage is null when its memory can't be had, and the caller then gets 0 as for bad arguments.
  if (page.isNull()) return 0;
  page.fill(Qt::white);
  return draw_internal::MakeOwnedDc(std::move(device), std::move(page));
}

std::shared_ptr<draw_internal::Device> makeDevice(draw_internal::DeviceKind kind) {
  auto device = std::make_shared<draw_internal::Device>();
  device->kind = kind;
  return device;
}

// The windows' recording devices while the switch is on.
struct WindowRecording {
  bool on = false;
  std::map<WindowHandle, std::shared_ptr<draw_internal::Device>> devices;
  std::shared_ptr<draw_internal::Device> screen;
};

WindowRecording& windowRecording() {
  // Made on first use and never deleted, so it stays usable while other statics are destroyed at
  // exit.
  static auto* recording = new WindowRecording();
  return *recording;
}

const draw_internal::Device* recordedDevice(WindowHandle window) {
  const WindowRecording& recording = windowRecording();
  // A lookup with find adds no entry, so asking about a window that drew nothing leaves the map as
  // it was.
  auto it = recording.devices.find(window);
  return it == recording.devices.end() ? nullptr : it->second.get();
}

}  // namespace

namespace draw_internal {

std::shared_ptr<Device> DeviceForWindow(WindowHandle window) {
  WindowRecording& recording = windowRecording();
  if (!recording.on) return ScreenDevice();
  if (window == 0) {
    // Window 0 stands for the screen. Its one device measures with fixed metrics but never enters
    // the map, so the recorded lists for window 0 stay empty.
    if (!recording.screen) recording.screen = makeDevice(DeviceKind::kFixedMetric);
    return recording.screen;
  }
  // The first request inserts a null pointer, which the next line fills through the reference.
  // Later requests get the same device, so successive paints add to one record.
  std::shared_ptr<Device>& device = recording.devices[window];
  if (!device) device = makeDevice(DeviceKind::kRecording);
  return device;
}

}  // namespace draw_internal

void PaintWindowsOnRecordingDevice(bool on) {
  WindowRecording& recording = windowRecording();
  recording.on = on;
  if (!on) {
    // A DC that still shares one of these devices keeps it alive, but its record can no longer be
    // found by window.
    recording.devices.clear();
    recording.screen.reset();
  }
}

std::vector<std::string> RecordedWindowCalls(WindowHandle window) {
  const draw_internal::Device* device = recordedDevice(window);
  return device != nullptr ? device->calls : std::vector<std::string>{};
}

std::vector<RecordedText> RecordedWindowTexts(WindowHandle window) {
  const draw_internal::Device* device = recordedDevice(window);
  return device != nullptr ? device->texts : std::vector<RecordedText>{};
}

std::vector<RecordedFill> RecordedWindowFills(WindowHandle window) {
  const draw_internal::Device* device = recordedDevice(window);
  return device != nullptr ? device->fills : std::vector<RecordedFill>{};
}

void ClearWindowRecording(WindowHandle window) {
  auto it = windowRecording().devices.find(window);
  if (it == windowRecording().devices.end()) return;
  // The lists are emptied and the device stays, so a DC that is already open goes on recording
  // where the test looks.
  it->second->calls.clear();
  it->second->texts.clear();
  it->second->fills.clear();
}

const std::vector<ColorRef>& SixteenColorPalette() {
  static const std::vector<ColorRef> palette = {
      Rgb(0, 0, 0),       Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0),
      Rgb(0, 0, 128),     Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(192, 192, 192),
      Rgb(128, 128, 128), Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(255, 255, 0),
      Rgb(0, 0, 255),     Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255)};
  return palette;
}

int FixedMetricUnits(char16_t c, bool monospaced) {
  if (monospaced) return 10;
  switch (c) {
    case u' ':
    case u'i':
    case u'l':
    case u'j':
    case u'I':
    case u'!':
    case u'.':
    case u',':
    case u':':
    case u';':
    case u'\'':
    case u'|':
      return 4;
    case u'f':
    case u't':
    case u'r':
      return 5;
    case u'm':
    case u'w':
    case u'M':
    case u'W':
      return 12;
    default:
      // I, M and W are caught above, so the other capitals get 10, and small letters, digits and
      // the rest get 8. At an em of 16 a unit is one pixel.
      return c >= u'A' && c <= u'Z' ? 10 : 8;
  }
}

DcHandle CreateFixedMetricDc(int width, int height, int dpi, int bitsPixel) {
  return makeTestDc(draw_internal::DeviceKind::kFixedMetric, width, height, dpi, bitsPixel);
}

DcHandle CreateRecordingDc(int width, int height, int dpi) {
  return makeTestDc(draw_internal::DeviceKind::kRecording, width, height, dpi, 32);
}

std::vector<std::string> RecordedCalls(DcHandle dc) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  if (record == nullptr) return {};
  return record->device->calls;
}

std::vector<RecordedText> RecordedTexts(DcHandle dc) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  if (record == nullptr) return {};
  return record->device->texts;
}

std::vector<RecordedFill> RecordedFills(DcHandle dc) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  if (record == nullptr) return {};
  return record->device->fills;
}

void SetReportedMaxCharWidth(DcHandle dc, int pixels) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  // The value is kept on the device, so other DCs that share it see the change too.
  if (record == nullptr || record->device->kind == draw_internal::DeviceKind::kScreen) return;
  record->device->reportedMaxCharWidth = pixels;
}

void SetFixedMetricBearings(DcHandle dc, int left, int right) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  if (record == nullptr || record->device->kind == draw_internal::DeviceKind::kScreen) return;
  record->device->leftBearing = left;
  record->device->rightBearing = right;
}

const QImage* TestDevicePage(DcHandle dc) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  if (record == nullptr || record->device->kind == draw_internal::DeviceKind::kScreen) {
    return nullptr;
  }
  // The pointer leads into the DC's record, so it must not be used after the DC is gone.
  return &record->surface;
}

}  // namespace norvane
