#pragma once
// The two small tools of the status window, windows of the class
// "NorvaneBrowseTool": the browse tool ("Record n" and "of m" around a
// scroll bar over the active window's selection, with a Cancel button
// over the bar while a step browse can be ended) and the image tool ("n/m"
// of the current record's images, a scroll bar for them and a toggle that
// shows or hides the images). What the user does goes to the notify window
// (the frame), which passes it to the active record window; the record
// window tells the tools where it stands.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr const char* kStatusToolClass = "NorvaneBrowseTool";

// Messages to the tools.
inline constexpr std::uint32_t kToolShowPosition = 1039;   // browse: wParam now, lParam position
inline constexpr std::uint32_t kToolCancelState = 1087;    // browse: low byte of wParam
inline constexpr std::uint32_t kToolPreferredSize = 1094;  // height << 16 | width
inline constexpr std::uint32_t kToolImagePosition = 1095;  // image: wParam image, lParam now
inline constexpr std::uint32_t kToolImageCount = 1096;     // image: wParam count
inline constexpr std::uint32_t kToolFocusParent = 1098;
// What the tools send the frame: a browse scroll (1042, as received) and a
// press in a hit area (1082, message | area << 12, screen point).
inline constexpr std::uint32_t kFrameBrowseScroll = 1042;
inline constexpr std::uint32_t kFrameAreaPress = 1082;
// The frame's command that shows or hides the images.
inline constexpr std::uint32_t kImagesCommand = 736;

inline constexpr int kToolScrollBarId = 1;
inline constexpr int kBrowseCancelId = 4;
inline constexpr int kImageButtonId = 3107;
inline constexpr int kScrollRange = 1000;
// Hit areas.
inline constexpr int kAreaRecordText = 5;
inline constexpr int kAreaTotalText = 6;
inline constexpr int kAreaImageText = 8;

// Item n of "Level %u|Record %lu|of %lu|No records selected"; the empty
// text outside the list.
std::u16string StatusListText(int item);

// The five tip areas of a horizontal scroll bar, indexed by tool id - 1:
// 1 the left arrow, 2 the right arrow, 3 the page before the thumb, 4 the
// thumb, 5 the page after it. Without a positive range there is no thumb
// (3 and 4 empty, 5 the whole track).
void SplitScrollTipAreas(const Rect& bar, int arrow, int thumb, int minimum, int maximum,
                         int position, Rect areas[5]);

// A scroll bar with tooltips over its parts: its window, the previous
// procedure, the tooltip window and the range and position last set.
struct ScrollTips {
  WindowHandle bar = 0;
  WindowProc previous = nullptr;
  WindowHandle tooltip = 0;
  int minimum = 0;
  int maximum = 0;
  int position = 0;
  std::uint32_t strings[5] = {};  // by tool id - 1
  ScrollTips* next = nullptr;
};
// Subclasses the bar and adds five tools with the given UI strings (left
// arrow, left page, thumb, right page, right arrow).
bool AttachScrollTips(ScrollTips* tips, WindowHandle bar, const std::uint32_t strings[5]);
void UpdateScrollTipRects(ScrollTips* tips);
// Gives the bar its own procedure back and drops the tooltip.
void DetachScrollTips(ScrollTips* tips);
// Sets the bar's range or position and moves the tips with it.
void SetTipsRange(ScrollTips* tips, int minimum, int maximum);
void SetTipsPosition(ScrollTips* tips, int position);

class StatusTool {
 public:
  virtual ~StatusTool() = default;
  // The tools' shared handling, then their own (handleOwn).
  LResult handle(std::uint32_t message, WParam wParam, LParam lParam);
  virtual int hitTest(int x, int y) const = 0;
  virtual LParam preferredSize() const = 0;
  WindowHandle window = 0;
  WindowHandle notify = 0;
  ScrollTips tips;

 protected:
  virtual bool create() = 0;
  virtual void layout() = 0;
  virtual void paint(DcHandle dc) = 0;
  // The controls are gone with the window.
  virtual void forgetControls() = 0;
  virtual LResult handleOwn(std::uint32_t message, WParam wParam, LParam lParam, bool* handled) = 0;
  // The mouse messages 513 to 521 inside an area go to the notify window.
  void pressInArea(std::uint32_t message, LParam lParam, int area);
};

// Registers the class and makes the tool's window, hidden, as a child of
// parent; 0 on failure.
WindowHandle CreateToolWindow(StatusTool* tool, WindowHandle parent, int id);

class BrowseTool final : public StatusTool {
 public:
  int hitTest(int x, int y) const override;
  LParam preferredSize() const override;
  void updateScrollBarVisibility();
  // The two texts as painted for the position and count.
  static std::u16string recordText(std::int32_t position);
  static std::u16string totalText(std::int32_t count);
  // The thumb's place on 0..1000 for the position among count records.
  static int thumbPosition(std::int32_t position, std::int32_t count);

  std::int32_t position = -1;
  bool trackingAtPaint = false;
  std::int8_t cancelState = -1;
  Rect counterRect;
  Rect totalRect;
  Rect inner;
  WindowHandle cancelButton = 0;
  WindowHandle scrollBar = 0;

 private:
  bool create() override;
  void layout() override;
  void paint(DcHandle dc) override;
  void forgetControls() override;
  LResult handleOwn(std::uint32_t message, WParam wParam, LParam lParam, bool* handled) override;
  int counterWidth(int averageWidth) const;
  int totalWidth(int averageWidth) const;
};

class ImageTool final : public StatusTool {
 public:
  int hitTest(int x, int y) const override;
  LParam preferredSize() const override;
  void onScroll(std::uint32_t code, int thumb);
  bool onSysKey(std::uint32_t key, int repeat);
  void enableButton(bool enable);
  // The image for a wanted value: at most count - 1, at least 0.
  std::int32_t clampImage(std::int64_t wanted) const;

  std::int32_t count = 0;
  std::int32_t current = 0;
  bool imagesShown = false;
  Rect textRect;
  WindowHandle button = 0;
  WindowHandle scrollBar = 0;

 private:
  bool create() override;
  void layout() override;
  void paint(DcHandle dc) override;
  void forgetControls() override;
  LResult handleOwn(std::uint32_t message, WParam wParam, LParam lParam, bool* handled) override;
  void drawButton(const DrawItemInfo* item);
  void select(std::int32_t image, bool dragging);
};

BrowseTool& TheBrowseTool();
ImageTool& TheImageTool();
// Non-zero while a thumb is dragged in any tool.
int& ScrollTrackingCount();
// True while the status progress is running (the tools then ignore input).
bool StatusProgressRunning();

}  // namespace norvane
