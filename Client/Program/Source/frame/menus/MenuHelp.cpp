/*
 * Turns menu selections into help shown in two places: a one-line band in the frame and a delayed
 * popup beside the open menus. A selection is reduced to a command key and sent as a message to
 * the band, which keeps the key, window and forced state in its window slots. Key and state then
 * pick a help string and a reason string from the tables. The popup has no key of its own and asks
 * the band for the current reason, so the band must receive a selection before onMenuSelect
 * handles the same one. Band text and flags live in the single g_line.
 */
#include "Client/Program/Source/frame/menus/MenuHelp.h"

#include <algorithm>

#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTooltips.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

struct HelpRow {
  int key;
  // A UI string id; 0 must not be used here, because lookUp returns 0 for a key without a row.
  std::uint32_t text;
};

// Command key : help text. Each lookup takes the first row of its key.
constexpr HelpRow kGeneralHelp[] = {
    {125, 27186},   {100, 27100},   {102, 27268},   {1301, 27186},  {1303, 27100},  {8911, 27300},
    {8901, 27301},  {126, 27101},   {101, 27101},   {112, 27101},   {1302, 27102},  {1304, 27102},
    {103, 27102},   {124, 27102},   {40058, 27102}, {40006, 27296}, {1330, 27294},  {1331, 27294},
    {1332, 27294},  {1333, 27294},  {1334, 27294},  {1335, 27294},  {1336, 27294},  {1337, 27294},
    {1338, 27294},  {1339, 27294},  {104, 27103},   {108, 482},     {107, 27173},   {105, 27104},
    {106, 27105},   {1700, 27106},  {1701, 27107},  {1702, 27108},  {1703, 27109},  {1704, 27110},
    {1705, 27111},  {1751, 27160},  {1752, 27161},  {1753, 27162},  {1754, 27163},  {1721, 27117},
    {1722, 27118},  {1723, 27119},  {1724, 27120},  {1725, 27121},  {1711, 27112},  {1712, 27113},
    {1713, 27114},  {1714, 27115},  {1715, 27116},  {1761, 27112},  {1762, 27113},  {1763, 27114},
    {1764, 27115},  {1765, 27116},  {1740, 442},    {1741, 437},    {1742, 438},    {1743, 439},
    {1744, 440},    {1745, 441},    {1706, 450},    {1716, 451},    {1726, 452},    {1756, 453},
    {1736, 454},    {733, 27127},   {731, 27128},   {732, 27129},   {735, 27130},   {771, 27130},
    {750, 27131},   {755, 27131},   {40072, 27131}, {751, 27132},   {752, 27133},   {753, 27134},
    {754, 27135},   {758, 27131},   {759, 27132},   {40064, 27133}, {40065, 27134}, {40066, 27135},
    {40071, 27132}, {1750, 27146},  {770, 27137},   {772, 27139},   {600, 27140},   {601, 27141},
    {509, 27142},   {510, 27143},   {530, 27145},   {531, 27145},   {150, 27156},   {160, 465},
    {162, 466},     {40096, 27157}, {163, 27157},   {155, 27158},   {40139, 40139}, {40140, 40140},
    {40141, 40141}, {40004, 40004}, {40144, 40144}, {756, 27126},   {773, 27126},   {764, 27126},
    {766, 27126},   {767, 27126},   {2001, 27172},  {6692, 6692},   {1201, 551},    {8600, 27210},
    {8700, 27221},  {8300, 27202},  {8500, 27213},  {8000, 27204},  {8100, 27215},  {8300, 27206},
    {8500, 27217},  {8299, 27200},  {8499, 27211},  {7599, 27229},  {7600, 27223},  {7700, 27225},
    {940, 27200},   {901, 27201},   {941, 27202},   {902, 27203},   {942, 27204},   {903, 27205},
    {943, 27206},   {906, 27209},   {946, 27210},   {1000, 27211},  {961, 27212},   {1001, 27213},
    {962, 27214},   {1002, 27215},  {963, 27216},   {1003, 27217},  {966, 27220},   {1006, 27221},
    {904, 27222},   {948, 27223},   {949, 27225},   {908, 27226},   {909, 27227},   {151, 27228},
    {161, 27228},   {947, 27229},   {157, 27230},   {804, 27231},   {805, 27232},   {760, 27234},
    {761, 27235},   {762, 27236},   {763, 27237},   {808, 27238},   {807, 27239},   {813, 27240},
    {819, 27241},   {1317, 573},    {8800, 27243},  {801, 27244},   {803, 27244},   {810, 27245},
    {811, 27246},   {812, 27247},   {110, 27248},   {1306, 27249},  {128, 468},     {40061, 27295},
    {814, 27250},   {815, 27251},   {816, 27252},   {802, 27253},   {817, 27254},   {440, 27257},
    {765, 27258},   {820, 27260},   {821, 27260},   {822, 27262},   {823, 27263},   {526, 27267},
    {109, 27276},   {1305, 27276},  {8914, 27281},  {8915, 27278},  {8916, 27280},  {841, 27273},
    {1200, 27274},  {911, 27279},   {405, 463},     {413, 27282},   {118, 27283},   {8902, 27284},
    {885, 548},     {8903, 27285},  {850, 27287},   {853, 27290},   {854, 27291},   {855, 27292},
    {851, 27293},   {1318, 574},    {1105, 412},    {1106, 403},    {1161, 404},    {1109, 405},
    {1152, 406},    {1158, 407},    {1153, 408},    {1156, 400},    {1154, 415},    {1179, 434},
    {1180, 435},    {123, 27149},   {1100, 27150},  {1160, 27151},  {1130, 27152},  {1135, 27303},
    {1136, 27304},  {40080, 27305}, {40082, 27306}, {40081, 27307}, {1170, 27153},  {1102, 499},
    {1107, 498},    {1103, 500},    {40076, 501},   {1111, 27188},  {1173, 27190},  {1174, 27190},
    {1175, 27191},  {1176, 27189},  {1177, 27189},  {1101, 27192},  {40083, 27308}, {1131, 464},
    {1178, 27193},  {1140, 27194},  {1110, 414},    {1113, 495},    {1112, 416},    {1181, 475},
    {1182, 476},    {1183, 477},    {1184, 478},    {1185, 479},    {1186, 480},    {1188, 483},
    {843, 417},     {406, 418},     {407, 419},     {408, 427},     {408, 40137},   {40062, 27123},
    {414, 560},     {443, 445},     {441, 447},     {442, 448},     {444, 446},     {410, 455},
    {411, 456},     {1299, 459},    {127, 460},     {40053, 461},   {887, 546},     {736, 471},
    {1187, 481},    {9002, 602},    {8912, 604},    {40105, 40105}, {532, 604},     {818, 549},
    {864, 491},     {40007, 496},   {867, 497},     {865, 493},     {866, 494},     {777, 489},
    {774, 486},     {775, 487},     {776, 488},     {1191, 562},    {1192, 563},    {1193, 564},
    {1194, 565},    {1356, 579},    {1357, 580},    {40123, 40123}, {40125, 40125}, {40074, 421},
    {40010, 40010}, {40084, 40084}, {40089, 40089}, {40090, 40090}, {40091, 40091}, {40099, 40099},
    {40100, 40100}, {40101, 40101}, {27159, 27159}, {40088, 40088}, {8920, 8920},   {8921, 8921},
    {8922, 8922},   {8923, 8923},   {8924, 8924},   {8925, 8925},   {40097, 40097}, {40098, 40098},
    {40115, 40115}, {40121, 40121}, {40116, 40116}, {40118, 40118}, {40117, 40117}, {40119, 40119},
    {40127, 40127}, {40128, 40128}, {40136, 606},   {40143, 40143}};
// Texts for commands that are checked but not radio-checked. A key missing here falls back to
// kGeneralHelp, so only commands whose text changes when checked need a row.
constexpr HelpRow kCheckedHelp[] = {
    {751, 27136}, {509, 27124}, {510, 27125}, {756, 27187}, {773, 27187}, {764, 27187},
    {766, 27187}, {767, 27187}, {948, 27224}, {949, 27224}, {819, 27255}, {810, 27256},
    {817, 27259}, {820, 27261}, {821, 27261}, {823, 27264}, {808, 27269}, {1105, 413},
    {1152, 409},  {1158, 410},  {1153, 411},  {414, 561},   {441, 449},   {411, 457}};
// Texts for commands with both the checked and the radio bit. A key missing here goes straight to
// kGeneralHelp and does not try kCheckedHelp.
constexpr HelpRow kRadioHelp[] = {{819, 27265}, {810, 27266}};

// Replaces the reason of one command with another string id: a row applies when both its key and
// the state's low byte match.
struct ReasonRow {
  int key;  // -1 any command
  std::uint32_t reason;
  std::uint32_t shown;
};
// Searched from the top, and the first match wins, so a row with key -1 would have to stand after
// the specific rows for the same reason.
constexpr ReasonRow kReasonRefinements[] = {
    {1705, 10, 5}, {1715, 10, 5}, {1765, 10, 5}, {1725, 10, 5}, {1745, 10, 5}, {1704, 17, 4},
    {1714, 17, 4}, {1764, 17, 4}, {1724, 17, 4}, {1754, 17, 4}, {1744, 17, 4}, {509, 18, 1}};

constexpr int kRecentFirst = 1330;
constexpr int kRecentLast = 1338;
// These bits are tested in a command state, whose low byte carries the reason. The radio bit
// counts only when the checked bit is set as well.
constexpr std::uint32_t kCheckedBit = 0x2000;
constexpr std::uint32_t kRadioBit = 0x20000;
constexpr std::uint32_t kEnabledBit = 0x8000;
constexpr std::uint32_t kNoMenuHelpContext = 0xFFFF;
constexpr TimerId kHelpTimer = 1234;
constexpr std::uint32_t kTickMs = 100;
// With kTickMs this gives 10 x 100 ms, about one second, before the popup appears.
constexpr int kCountdownTicks = 10;
// Byte offsets into the line window's extra bytes, 4 apart because each slot holds a 32-bit long.
// CreateMenuHelpLine registers 16 such bytes, so a slot added here must end within them.
constexpr int kKeySlot = 0;
constexpr int kWindowSlot = 4;
constexpr int kStateSlot = 8;
constexpr int kTextChars = 520;
constexpr std::uint32_t kParentNotifyMessage = 0x0210;

// The scan stops at the first match, so row order matters for a repeated key: 408 gives 427, and
// its later row with 40137 is not reached.
template <std::size_t N>
std::uint32_t lookUp(const HelpRow (&table)[N], int key) {
  for (const HelpRow& row : table)
    if (row.key == key) return row.text;
  return 0;
}

// Id 0 and a failed load both give an empty string, which lets callers pass on the 0 of a failed
// lookup without a test. The zeroed buffer has one element more than the load may fill, so the
// text stays terminated.
std::u16string uiString(std::uint32_t id) {
  char16_t text[kTextChars + 1] = {};
  if (id == 0 || LoadUiStringW(id, text, kTextChars) <= 0) return {};
  return text;
}

// The help text's "%s" becomes the path (once; nothing else of it is a
// conversion).
std::u16string withPath(std::u16string text, const std::string& path) {
  const std::size_t at = text.find(u"%s");
  if (at == std::u16string::npos) return text;
  std::u16string wide;
  // Each byte becomes one code unit of the same value. The unsigned type matters: byte 0xE9
  // becomes 0x00E9, where a signed char would be extended to 0xFFE9.
  for (unsigned char c : path) wide.push_back(static_cast<char16_t>(c));
  text.replace(at, 2, wide);
  return text;
}

// The line's shared state (one line per frame).
struct HelpLineState {
  // True exactly while this line has a help context pushed, so it also guards the matching pop.
  bool showingItem = false;
  std::u16string lineText;
  // While set, the end of a menu leaves the line visible instead of hiding it.
  bool keepForText = false;
  // Where paintLine last drew the reason, in client coordinates; it has no width when no reason
  // was drawn. The timer reads it to decide whether to repaint.
  Rect reasonRect{};
};
HelpLineState g_line;

int lineKey(WindowHandle line) { return static_cast<int>(GetWindowLong(line, kKeySlot)); }
WindowHandle lineWindow(WindowHandle line) {
  // The step through std::uint32_t keeps a slot value with its top bit set from being
  // sign-extended into a wider handle.
  return static_cast<WindowHandle>(static_cast<std::uint32_t>(GetWindowLong(line, kWindowSlot)));
}

// The state the line shows for its key: the forced one, else the
// command's for the window.
std::uint32_t lineState(WindowHandle line) {
  // Neither kMenuHelpShow nor kMenuHelpEnd touches this slot, so a forced state carries over from
  // entry to entry until kMenuHelpState sends 0.
  const auto forced = static_cast<std::uint32_t>(GetWindowLong(line, kStateSlot));
  if (forced != 0) return forced;
  return RecordWindows().getCommandState(static_cast<std::uint32_t>(lineKey(line)),
                                         lineWindow(line));
}

// A visible line needs an explicit repaint for its new content. A hidden one is shown without
// being activated, so the open menu keeps the focus.
void showLine(WindowHandle line) {
  if (IsWindowVisible(line))
    InvalidateRect(line, nullptr, true);
  else
    ShowWindow(line, kSwShowNa);
}

// Pops the context pushed by the first kMenuHelpShow. The flag makes repeated calls harmless,
// since end, text and destroy can each arrive after the entry has already ended.
void endShowingItem() {
  if (!g_line.showingItem) return;
  PopHelpContext();
  g_line.showingItem = false;
}

void paintLine(WindowHandle line) {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(line, &paint);
  // The matching RestoreDC undoes the font, colours and background mode set below before the DC is
  // given back.
  const int saved = SaveDC(dc);
  SelectObject(dc, GetLibraryNormalFont());
  Rect client;
  GetClientRect(line, &client);
  FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
  DrawSunkenFrame(dc, client);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorBtnText));
  const int border = GetSystemMetrics(kSmCxBorder);
  Rect area{client.left + 2 * border, client.top + border, client.right - 2 * border,
            client.bottom - border};
  // Each text is drawn clipped to the line, centred in its height.
  auto draw = [dc, &area](int left, std::u16string_view text) {
    Size size{};
    GetTextExtentPoint32(dc, text, &size);
    const Rect clip{left, area.top, area.right, area.bottom};
    ExtTextOut(dc, left, area.top + (area.height() - size.cy) / 2, kEtoClipped, &clip, text);
    // The returned right edge is cut at the area's, and the caller starts the reason from it. With
    // help text filling the line, the reason's left lies beyond area.right, its rectangle has a
    // negative width, and the timer leaves it alone.
    return Rect{left, area.top, std::min(area.right, left + size.cx), area.bottom};
  };
  // Cleared before anything is drawn, so an entry without a reason does not leave the timer
  // repainting the previous entry's rectangle.
  g_line.reasonRect = Rect{};
  if (g_line.showingItem && lineKey(line) != -1) {
    const int key = lineKey(line);
    // The state is asked for again at each paint, so the texts and the help context follow a
    // command whose state changes while its entry is highlighted.
    const std::uint32_t state = lineState(line);
    SetHelpContext(MenuHelpStringId(key, state));
    const MenuHelpLineText text = ComposeMenuHelpLine(key, state);
    const Rect help = draw(area.left, text.help);
    if (!text.reason.empty()) {
      Size charSize{};
      GetTextExtentPoint32(dc, u"x", &charSize);
      // The gap between the two texts is the width of one "x"; without help text the reason starts
      // at the left edge.
      const int left = text.help.empty() ? area.left : help.right + charSize.cx;
      // The background colour shows behind the text only in opaque mode; the help text before it
      // was drawn transparently.
      SetBkMode(dc, kOpaque);
      SetBkColor(dc, GetSysColor(kColorInfoBk));
      SetTextColor(dc, kMenuReasonColour);
      g_line.reasonRect = draw(left, text.reason);
    }
  } else if (!g_line.lineText.empty()) {
    draw(area.left, g_line.lineText);
  }
  RestoreDC(dc, saved);
  EndPaint(line, &paint);
}

LResult menuHelpLineProc(WindowHandle line, std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgCreate:
      // Extra bytes start as zero, which would read as a key; -1 is the mark for no entry that
      // paintLine, MenuHelpLineReason and CommandHelpContext test for.
      SetWindowLong(line, kKeySlot, -1);
      SetTimer(line, kHelpTimer, kTickMs);
      return 0;
    case kMsgTimer:
      // Invalidates just the reason, so ten repaints a second leave the help text outside that
      // rectangle as drawn.
      if (wParam == kHelpTimer && g_line.reasonRect.width() > 0)
        InvalidateRect(line, &g_line.reasonRect, false);
      return 0;
    case kMenuHelpShow:
      SetWindowLong(line, kKeySlot, static_cast<std::int32_t>(wParam));
      SetWindowLong(line, kWindowSlot, static_cast<std::int32_t>(lParam));
      // Moving between entries sends this message repeatedly without an end in between. The
      // context is pushed for the first one only, to pair with the single pop in endShowingItem.
      if (!g_line.showingItem) {
        PushHelpContext(0);
        g_line.showingItem = true;
      }
      showLine(line);
      // Must follow the slot writes above, because the context is worked out from the stored key
      // and window.
      SetHelpContext(CommandHelpContext(line));
      return 0;
    case kMenuHelpEnd:
      SetWindowLong(line, kKeySlot, -1);
      SetWindowLong(line, kWindowSlot, 0);
      endShowingItem();
      if (IsWindowVisible(line)) {
        // A line kept for a text stays visible whatever wParam is; 0 also empties the text and
        // repaints the bare band.
        if (g_line.keepForText && wParam == 0) {
          g_line.lineText.clear();
          InvalidateRect(line, nullptr, true);
        } else if (!g_line.keepForText) {
          ShowWindow(line, kSwHide);
        }
      }
      return 0;
    case kMenuHelpState:
      // Repaints only on a real change, while the help context below is set again in either case.
      if (static_cast<std::int32_t>(wParam) != GetWindowLong(line, kStateSlot)) {
        SetWindowLong(line, kStateSlot, static_cast<std::int32_t>(wParam));
        InvalidateRect(line, nullptr, true);
      }
      SetHelpContext(CommandHelpContext(line));
      return 0;
    case kMenuHelpText:
      if (wParam == 0) {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        g_line.lineText = text != nullptr ? text : u"";
        // Without keepForText the text is only stored; it appears once wParam 1 with a non-zero
        // lParam shows the line. With it, the text replaces the current entry at once, so that
        // entry's context is popped first.
        if (g_line.keepForText) {
          endShowingItem();
          InvalidateRect(line, nullptr, true);
        }
      } else if ((lParam != 0) != g_line.keepForText) {
        g_line.keepForText = lParam != 0;
        if (!g_line.keepForText)
          ShowWindow(line, kSwHide);
        else
          showLine(line);
      }
      return 0;
    case kParentNotifyMessage:
      // Drops the stored handle once that window is reported destroyed, so lineState no longer
      // asks for command states with it.
      if (LowWord(wParam) == kMsgDestroy && static_cast<WindowHandle>(lParam) == lineWindow(line))
        SetWindowLong(line, kWindowSlot, 0);
      return 0;
    case kMsgPaint:
      paintLine(line);
      return 0;
    case kMsgDestroy:
      KillTimer(line, kHelpTimer);
      // Must run before g_line is reset: the reset clears showingItem, and the pushed help context
      // would then never be popped.
      endShowingItem();
      g_line = HelpLineState{};
      return 0;
    default:
      return DefWindowProc(line, message, wParam, lParam);
  }
}

// Set by CreateMenuHelpLine and not cleared when the line is destroyed. After that
// MenuHelpLineReason still answers 0, because the destroy handler has reset showingItem, and
// sendToLine checks the handle with IsWindow.
WindowHandle g_lineWindow = 0;

LResult menuHelpPopupProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  switch (message) {
    case kMsgCreate:
      SetTimer(window, kHelpTimer, kTickMs);
      return 0;
    case kMsgTimer:
      if (wParam == kHelpTimer) TheMenuHelpWindow().tick();
      return 0;
    case kMsgPaint: {
      PaintInfo paint;
      const DcHandle dc = BeginPaint(window, &paint);
      const int saved = SaveDC(dc);
      // Read at paint time from the line, so the popup shows the line's reason of that moment. It
      // gets the whole string, including the tab and "|" parts that ComposeMenuHelpLine splits or
      // cuts off for the band.
      const std::uint32_t reason = g_lineWindow != 0 ? MenuHelpLineReason(g_lineWindow) : 0;
      Rect client;
      GetClientRect(window, &client);
      DrawHelpWindowFace(dc, client, uiString(reason));
      RestoreDC(dc, saved);
      EndPaint(window, &paint);
      return 0;
    }
    case kMsgDestroy:
      KillTimer(window, kHelpTimer);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// When the work area query fails, the whole screen less one border on each side is used: 1920 x
// 1080 with borders of 1 gives 1, 1 to 1919, 1079. The result is therefore true in both cases.
bool menuWorkArea(Rect* area) {
  if (GetWorkArea(area)) return true;
  const int bx = GetSystemMetrics(kSmCxBorder), by = GetSystemMetrics(kSmCyBorder);
  *area = Rect{bx, by, GetSystemMetrics(kSmCxScreen) - bx, GetSystemMetrics(kSmCyScreen) - by};
  return true;
}

}  // namespace

// Tries the table for the checked state first and falls back to the general one. Key 819 gives
// 27265 for state 0x22000 (checked and radio), 27255 for 0x2000 (checked) and 27241 without the
// checked bit.
std::uint32_t MenuHelpStringId(int key, std::uint32_t state) {
  if ((state & kCheckedBit) != 0) {
    const std::uint32_t own =
        (state & kRadioBit) != 0 ? lookUp(kRadioHelp, key) : lookUp(kCheckedHelp, key);
    if (own != 0) return own;
  }
  return lookUp(kGeneralHelp, key);
}

std::uint32_t MenuHelpReason(int key, std::uint32_t state) {
  // An enabled command has no reason to show, whatever its low byte holds.
  if ((state & kEnabledBit) != 0) return 0;
  const std::uint32_t reason = state & 0xFF;
  // Key 1705 with state 0x000A has reason 10, which its row turns into 5; another key with reason
  // 10 and no row keeps 10. With state 0x800A the enabled bit has already returned 0 above.
  for (const ReasonRow& row : kReasonRefinements)
    if ((row.key == key || row.key == -1) && row.reason == reason) return row.shown;
  return reason;
}

MenuHelpLineText ComposeMenuHelpLine(int key, std::uint32_t state) {
  MenuHelpLineText line;
  line.help = uiString(MenuHelpStringId(key, state));
  // The nine recent keys map to indexes 0 to 8, so key 1332 takes the path at index 2.
  if (key >= kRecentFirst && key <= kRecentLast)
    line.help = withPath(line.help, TheFrameParts().recentUnopened(key - kRecentFirst));
  std::u16string reason = uiString(MenuHelpReason(key, state));
  // A reason string "\tA\tB|C" gives help "A" and reason "B": the text between the tabs replaces
  // the help, and the "|" step below cuts the rest. With no second tab, everything after the first
  // becomes the help and the reason ends up empty.
  if (!reason.empty() && reason[0] == u'\t') {
    const std::size_t next = reason.find(u'\t', 1);
    line.help = reason.substr(1, next == std::u16string::npos ? std::u16string::npos : next - 1);
    reason = next == std::u16string::npos ? std::u16string() : reason.substr(next + 1);
  }
  // Only the part before the first "|" fits the band's short form. The cut comes after the tab
  // step, so a bar inside the replacement help text is kept.
  if (const std::size_t bar = reason.find(u'|'); bar != std::u16string::npos) reason.resize(bar);
  if (!reason.empty() && reason[0] == u' ') reason.erase(0, 1);
  line.reason = reason;
  return line;
}

WindowHandle CreateMenuHelpLine(WindowHandle frame, int height) {
  // The class is registered on the first call only; later lines reuse it.
  if (!GetClassWindowProc(kMenuHelpLineClass)) {
    WindowClass windowClass;
    windowClass.name = kMenuHelpLineClass;
    windowClass.proc = menuHelpLineProc;
    windowClass.extraBytes = 16;
    windowClass.background = GetSysColorBrush(kColorBtnFace);
    RegisterClassOnce(windowClass);
  }
  const WindowHandle line = CreateWindowEx(0, kMenuHelpLineClass, "", kWsChild | kWsBorder, 0, 0, 0,
                                           height, frame, 0, nullptr);
  // Stored only after creation returns, so nothing goes through sendToLine to a line that is still
  // being created.
  g_lineWindow = line;
  TheMenuHelpWindow().create();
  return line;
}

// Checks showingItem as well as the key, because a kept text can end an entry while its key is
// still in the slot.
std::uint32_t MenuHelpLineReason(WindowHandle line) {
  if (line == 0 || !g_line.showingItem || lineKey(line) == -1) return 0;
  return MenuHelpReason(lineKey(line), lineState(line));
}

// Depends on the key slot alone, not on showingItem. A key without a help string gives 0xFFFF
// rather than 0.
std::uint32_t CommandHelpContext(WindowHandle line) {
  if (line == 0 || lineKey(line) == -1) return kNoMenuHelpContext;
  const std::uint32_t id = MenuHelpStringId(lineKey(line), lineState(line));
  return id != 0 ? id : kNoMenuHelpContext;
}

namespace {

void sendToLine(std::uint32_t message, WParam wParam, LParam lParam) {
  // The stored handle can outlive its window, so it is checked before each send.
  if (g_lineWindow != 0 && IsWindow(g_lineWindow))
    SendMessage(g_lineWindow, message, wParam, lParam);
}

}  // namespace

namespace {

// A record window's system-menu keys are 4096 above the frame's, and are
// not folded.
void showItemHelp(WParam wParam, LParam lParam, bool systemMenu) {
  // Flags of 0xFFFF with no menu handle are how Windows reports in a menu-select message that the
  // menu has closed.
  if (HighWord(wParam) == 0xFFFF && lParam == 0) {
    sendToLine(kMenuHelpEnd, 0, 0);
    return;
  }
  auto* menu = reinterpret_cast<MenuHandle>(lParam);
  if (menu == nullptr) return;
  // The 16-bit flags are sign-extended, so 0x8090 reaches MenuItemKey as 0xFFFF8090.
  const auto flags = static_cast<std::uint32_t>(static_cast<std::int16_t>(HighWord(wParam)));
  const int key = MenuItemKey(static_cast<int>(LowWord(wParam)), flags, menu);
  // A system-menu key of 5196 is sent as 1100; other keys go through FoldMenuItemKey. The active
  // child goes along as the window whose command state the line will ask for.
  sendToLine(kMenuHelpShow, static_cast<WParam>(systemMenu ? key - 4096 : FoldMenuItemKey(key)),
             static_cast<LParam>(TheFrame().activeChild));
}

}  // namespace

void ShowMenuItemHelp(WParam wParam, LParam lParam) { showItemHelp(wParam, lParam, false); }
void ShowSystemMenuItemHelp(WParam wParam, LParam lParam) { showItemHelp(wParam, lParam, true); }

Rect PlaceMenuHelpWindow(const Rect& item, const std::vector<Rect>& openMenus, Size size,
                         const Rect& area) {
  // Starts from the item's own rectangle, so an empty list of open menus still gives a usable
  // span. Only left and right grow; the vertical position comes from the item alone.
  Rect u = item;
  for (const Rect& open : openMenus) {
    u.left = std::min(u.left, open.left);
    u.right = std::max(u.right, open.right);
  }
  Rect placed{u.right, item.top, u.right + size.cx, item.top + size.cy};
  // With menus spanning 600 to 800, a width of 250 and an area ending at 1000, the right side
  // would reach 1050, so the window goes to 350 to 600 instead.
  if (placed.right > area.right)
    placed = Rect{u.left - size.cx, item.top, u.left, item.top + size.cy};
  // An item top of 700 with height 80 would end at 780; in an area ending at 740 the window moves
  // up to 660 to 740.
  if (placed.bottom > area.bottom) {
    placed.top = area.bottom - size.cy;
    placed.bottom = area.bottom;
  }
  return placed;
}

MenuHelpWindow& TheMenuHelpWindow() {
  static MenuHelpWindow window;
  return window;
}

void MenuHelpWindow::create() {
  // Does nothing while the popup exists, so each new help line can call it. A handle whose window
  // is gone leads to a fresh popup and a reset countdown.
  if (window_ != 0 && IsWindow(window_)) return;
  window_ = CreateHelpPopup(kMenuHelpPopupClass, menuHelpPopupProc, 0);
  countdown_ = -1;
  shownReason_ = 0;
}

void MenuHelpWindow::destroy() {
  if (window_ != 0 && IsWindow(window_)) DestroyWindow(window_);
  window_ = 0;
  countdown_ = -1;
}

void MenuHelpWindow::onMenuSelect(MenuHandle menu, std::uint32_t item, std::uint32_t flags) {
  if (window_ == 0) return;
  const bool popup = (flags & kMfPopup) != 0;
  auto hide = [this] {
    countdown_ = -1;
    ShowWindow(window_, kSwHide);
  };
  // An available submenu opens itself beside the entry, so the popup stays away; a greyed one does
  // not open and may have a reason to explain.
  if (menu == nullptr || (popup && (flags & kMfGrayed) == 0)) {
    hide();
    return;
  }
  const int position =
      popup ? static_cast<int>(item) : FindMenuItemById(menu, static_cast<int>(item));
  // This is the reason of the entry last sent to the line, not one worked out from the arguments
  // here.
  const std::uint32_t reason = g_lineWindow != 0 ? MenuHelpLineReason(g_lineWindow) : 0;
  Rect itemRect{};
  if (reason == 0 || position < 0 ||
      !GetMenuItemRect(TheFrame().frameWindow, menu, static_cast<std::uint32_t>(position),
                       &itemRect)) {
    hide();
    return;
  }
  Rect own, area;
  GetWindowRect(window_, &own);
  menuWorkArea(&area);
  const Rect placed =
      PlaceMenuHelpWindow(itemRect, OpenMenuRects(), Size{own.width(), own.height()}, area);
  // The popup keeps its size and z-order, so the zero width and height are ignored, and it is
  // moved without taking activation from the menu.
  SetWindowPos(window_, kHwndTop, placed.left, placed.top, 0, 0,
               kSwpNoActivate | kSwpNoSize | kSwpNoZOrder);
  if (reason != shownReason_) {
    shownReason_ = reason;
    InvalidateRect(window_, nullptr, true);
  }
  // Both hidden (-1) and counting (10 to 1) start again at 10, so moving across entries faster
  // than once a second keeps the popup away. At 0 it is already up and follows the highlight
  // without a new wait.
  if (countdown_ != 0) {
    countdown_ = kCountdownTicks;
  } else {
    ShowWindow(window_, kSwShowNa);
  }
}

void MenuHelpWindow::tick() {
  // Ticks keep coming while the popup is hidden (-1) or shown (0); both are left alone, so only a
  // running countdown that goes from 1 to 0 shows the window.
  if (countdown_ <= 0) return;
  if (--countdown_ == 0) ShowWindow(window_, kSwShowNa);
}

}  // namespace norvane
