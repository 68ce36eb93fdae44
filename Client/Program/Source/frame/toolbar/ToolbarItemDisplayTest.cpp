/*
 * Checks how toolbar items look by drawing them into a small bitmap and comparing the pixels with
 * strip cells or with colours worked out by hand. Further tests cover the texts, widths, picture
 * conversion and clipboard formats. The fixture installs fakes for the macro recorder, the
 * scripting services and the automation services; a test sets their public fields, and the display
 * code reads them on its next call. Tests of blinking pass explicit tick counts, so that their
 * results do not depend on when they run.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using Pixels = std::vector<std::vector<ColorRef>>;

constexpr ColorRef kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;

// A packed DIB of the rows given top row first, at 24 bits or, with a
// grey palette, 8 bits of palette indices (a row's low bytes).
std::string Dib(const Pixels& rows, int bits = 24, int paletteSize = 0) {
  // The first row sets the width, so rows must hold at least one row and all rows must be equally
  // long.
  const auto width = static_cast<int>(rows[0].size());
  const auto height = static_cast<int>(rows.size());
  std::vector<std::uint32_t> greys;
  for (int i = 0; i < paletteSize; ++i) greys.push_back(0x010101u * static_cast<std::uint32_t>(i));
  test::TestDib dib =
      test::MakeTestDib(width, height, bits, static_cast<std::uint32_t>(paletteSize), greys);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = dib.row(y);
    for (int x = 0; x < width; ++x) {
      const ColorRef c = rows[y][x];
      if (bits == 8) {
        row[x] = static_cast<std::uint8_t>(c);
        continue;
      }
      // A 24-bit DIB stores a pixel as blue, green, red, while a COLORREF has red in its low byte.
      row[3 * x] = static_cast<std::uint8_t>(BlueOf(c));
      row[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(c));
      row[3 * x + 2] = static_cast<std::uint8_t>(RedOf(c));
    }
  }
  return std::string(dib.bytes.begin(), dib.bytes.end());
}

HGLOBAL Block(const std::string& bytes) { return GlobalFromBytes(bytes.data(), bytes.size()); }

Pixels Uniform(int width, int height, ColorRef colour) {
  return Pixels(static_cast<std::size_t>(height), std::vector<ColorRef>(width, colour));
}

// A bitmap to draw on, read back pixel by pixel.
class Canvas {
 public:
  // The members are built in the order of their declaration, which matters here: the bitmap and
  // the memory DC need the screen DC, and the selection needs both of them.
  Canvas(int width, int height)
      : width_(width),
        height_(height),
        screen_(CreateScreenDc()),
        bitmap_(CreateCompatibleBitmap(screen_, width, height)),
        dc_(screen_),
        selected_(dc_.get(), bitmap_.get()) {}
  ~Canvas() { DeleteDC(screen_); }
  DcHandle dc() const { return dc_.get(); }
  Pixels read() const {
    Pixels rows = Uniform(width_, height_, 0);
    for (int y = 0; y < height_; ++y) {
      // The mask keeps the three colour bytes, so that a pixel compares equal to a plain COLORREF.
      for (int x = 0; x < width_; ++x) rows[y][x] = GetPixel(dc_.get(), x, y) & 0xFFFFFF;
    }
    return rows;
  }

 private:
  int width_, height_;
  DcHandle screen_;
  ScopedGdiObject bitmap_;
  ScopedMemoryDc dc_;
  ScopedSelect selected_;
};

// The pixels of one strip cell, normal or disabled.
Pixels StripCell(int index, bool disabled) {
  // Copies straight from the strip without DrawItemImage, so the expected pixels do not come from
  // the code under test.
  Canvas canvas(16, 16);
  ScopedMemoryDc strip(canvas.dc());
  ScopedSelect selected(strip.get(), ToolbarStripBitmap());
  BitBlt(canvas.dc(), 0, 0, 16, 16, strip.get(), disabled ? 16 : 0, 16 * index, kSrcCopy);
  return canvas.read();
}

// Goes through DrawItemImage, which uses the current tick count. An item that is blinking needs
// DrawnAt instead, or its result would vary from run to run.
Pixels Drawn(const ToolbarItem& item, bool disabled, int width = 16, int height = 16) {
  Canvas canvas(width, height);
  DrawItemImage(&item, canvas.dc(), 0, 0, width, height, disabled);
  return canvas.read();
}

class Recorder : public MacroRecorder {
 public:
  int state() override { return state_; }
  int state_ = kRecorderIdle;
};

class Player : public ScriptingServices {
 public:
  bool macroPaused(std::u16string* name) override {
    if (name != nullptr) *name = name_;
    return paused_;
  }
  bool paused_ = false;
  std::u16string name_;
};

class SequencedWindow : public SWindow {
 public:
  std::u16string sequence() override { return sequence_; }
  std::u16string sequence_;
};

class ActiveWindow : public AutomationServices {
 public:
  // The number 7 is arbitrary, but windowFromHandle must accept the same one, or the sequence of
  // window_ would not be found.
  WindowHandle activeWindow() override { return 7; }
  SWindow* windowFromHandle(WindowHandle window) override {
    return window == 7 ? &window_ : nullptr;
  }
  SequencedWindow window_;
};

class ToolbarItemDisplay : public toolbar_test::TrackedPictures {
 protected:
  void SetUp() override {
    TrackedPictures::SetUp();
    ui_test::EnsureUiThread();
  }
  Recorder recorder_;
  Player player_;
  ActiveWindow automation_;
  // These are declared after the fakes they point to, so they are destroyed before them.
  ScopedNeighbour<MacroRecorder> installRecorder_{&recorder_};
  ScopedNeighbour<ScriptingServices> installPlayer_{&player_};
  ScopedNeighbour<AutomationServices> installAutomation_{&automation_};
};

TEST_F(ToolbarItemDisplay, StripImagesComeFromTheStripsFirstOrSecondColumn) {
  ASSERT_NE(ToolbarStripBitmap(), 0u);
  const ToolbarItem print = Item(1, 104, 0);
  EXPECT_EQ(Drawn(print, false), StripCell(0, false));
  EXPECT_EQ(Drawn(print, true), StripCell(0, true));
  // Without this check the two comparisons above could pass even if the wrong column were drawn.
  EXPECT_NE(StripCell(0, false), StripCell(0, true)) << "the disabled form differs";
  // Every cell the built-in lists use is drawn: none is plain button face.
  const Pixels face = Uniform(16, 16, GetSysColor(kColorBtnFace));
  for (int cell :
       {0,  1,  2,  3,  4,  5,  6,  7,  10, 11, 14, 16, 17, 18, 19, 20, 21, 23, 24, 25,
        26, 27, 28, 29, 30, 31, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49}) {
    EXPECT_NE(StripCell(cell, false), face) << "cell " << cell;
    EXPECT_NE(StripCell(cell, true), face) << "cell " << cell;
  }
}

TEST_F(ToolbarItemDisplay, AnIndexPastTheStripShowsButtonFace) {
  // Cells run from 0 to 49, so 50 is the first index past the end. Drawing falls back to button
  // face, while copying has nothing to offer and returns false.
  const ToolbarItem stored = Item(1, 104, kToolbarStripImages);
  EXPECT_EQ(Drawn(stored, false), Uniform(16, 16, GetSysColor(kColorBtnFace)));
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_FALSE(CopyItemImageToClipboard(stored));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ToolbarItemDisplay, AColourIsPlainButtonFaceWhenDisabled) {
  const ToolbarItem colour = Item(1, 751, ColourImage(0x336699));
  EXPECT_EQ(Drawn(colour, false), Uniform(16, 16, 0x336699));
  EXPECT_EQ(Drawn(colour, true), Uniform(16, 16, GetSysColor(kColorBtnFace)));
}

TEST_F(ToolbarItemDisplay, ADisabledPictureIsEmbossedByWeightedBrightness) {
  const ColorRef hi = GetSysColor(kColorBtnHighlight), lo = GetSysColor(kColorBtnShadow),
                 face = GetSysColor(kColorBtnFace);
  // Each case holds a picture and its expected embossed form, rows top first.
  struct Case {
    const char* name;
    Pixels picture;
    Pixels embossed;
  };
  // White weighs 255 * 11 = 2805 and black 0. In the first row of "edges" the first pixel has only
  // itself as its block and gives face; the second is white against a mean of 1402.5 and gives
  // highlight; the third sees only white and gives face; the fourth is black beside white and
  // gives shadow. Blue weighs 510 and red 255, so red after blue is below their mean of 382.5 and
  // gives shadow.
  const Case cases[] = {
      {"edges",
       {{kBlack, kWhite, kWhite, kBlack}, {kWhite, kWhite, kBlack, kBlack}},
       {{face, hi, face, lo}, {hi, hi, lo, lo}}},
      // Red counts once, blue twice: with equal weights both would be face.
      {"blue then red", {{kBlue, kRed}}, {{face, lo}}},
      {"red then blue", {{kRed, kBlue}}, {{face, hi}}},
  };
  for (const Case& c : cases) {
    const int width = static_cast<int>(c.picture[0].size());
    const int height = static_cast<int>(c.picture.size());
    std::vector<ColorRef> flat;
    for (const auto& row : c.picture) flat.insert(flat.end(), row.begin(), row.end());
    std::vector<ColorRef> expected;
    for (const auto& row : c.embossed) expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(EmbossPixels(flat, width, height, hi, lo, face), expected) << c.name;
    // The same picture goes through a real DIB and DrawItemImage as well, at its own size so that
    // no scaling changes the pixels.
    ToolbarItem item = Item(1, 1701, kImagePicture);
    item.setPicture(Block(Dib(c.picture)));
    EXPECT_EQ(Drawn(item, true, width, height), c.embossed) << c.name;
    EXPECT_EQ(Drawn(item, false, width, height), c.picture) << c.name;
  }
}

TEST_F(ToolbarItemDisplay, TheRecordingButtonFollowsTheRecorder) {
  struct Case {
    int state;
    std::uint32_t tick;
    int image;
  };
  // Tick 300 is the last of the blink and 301 is past it; 100 comes before it, and 2250 shows that
  // it repeats. Idle at 200 and paused at 301 show that those states do not follow the blink.
  const Case cases[] = {{kRecorderIdle, 200, 35},       {kRecorderRecording, 200, 47},
                        {kRecorderRecording, 300, 47},  {kRecorderRecording, 301, 35},
                        {kRecorderRecording, 2250, 47}, {kRecorderRecording, 100, 35},
                        {kRecorderPaused, 301, 48}};
  for (const Case& c : cases) {
    EXPECT_EQ(RecorderImage(c.state, c.tick), c.image) << c.state << " at " << c.tick;
  }
  const ToolbarItem record = Item(21, kCommandStartRecording, 35, 30439);
  // Only the paused and idle states are drawn here, because Drawn uses the current tick and the
  // cell for recording would change with it. The item's own image is 35, yet 48 is drawn while
  // paused.
  recorder_.state_ = kRecorderPaused;
  EXPECT_EQ(Drawn(record, true), StripCell(48, true));
  char text[80];
  ItemDisplayText(record, text, sizeof text);
  EXPECT_STREQ(text, "Recording options");
  recorder_.state_ = kRecorderIdle;
  EXPECT_EQ(Drawn(record, false), StripCell(35, false));
  ItemDisplayText(record, text, sizeof text);
  EXPECT_STREQ(text, "Start recording a macro");
}

class ErrorsWaiting : public RecordWindowServices {
 public:
  bool activeWindowHasErrorsWaiting() override { return true; }
};

// The cell with its background (the colour of its top-left pixel) in
// another colour.
Pixels Recoloured(Pixels cell, ColorRef colour) {
  // Assumes the corner pixel is background. Pixels of that same colour inside the figure are
  // replaced too.
  const ColorRef background = cell[0][0];
  for (auto& row : cell) {
    for (ColorRef& pixel : row) pixel = pixel == background ? colour : pixel;
  }
  return cell;
}

Pixels DrawnAt(const ToolbarItem& item, bool disabled, std::uint32_t tick) {
  Canvas canvas(16, 16);
  DrawItemImageAt(&item, canvas.dc(), Rect{0, 0, 16, 16}, disabled, tick);
  return canvas.read();
}

TEST_F(ToolbarItemDisplay, AnimatedButtonsBlinkTheirBackgroundOnlyWhileEnabled) {
  const ColorRef face = GetSysColor(kColorBtnFace), window = GetSysColor(kColorWindow),
                 info = GetSysColor(kColorInfoBk);
  ErrorsWaiting errors;
  ScopedNeighbour<RecordWindowServices> installErrors(&errors);
  // Both states are set along with the waiting errors, so the condition of each of the three
  // animated commands holds at once.
  player_.paused_ = true;
  recorder_.state_ = kRecorderRecording;
  // The period is one and a half caret blink times: a blink time of 500 ms gives 750 ms, with its
  // middle at 375 and its quarter at 187.
  const std::uint32_t period = 3 * GetCaretBlinkTime() / 2;
  struct Case {
    const char* name;
    std::uint16_t command;
    std::uint32_t tick;
    ColorRef colour;
  };
  // The flash of the pause button still includes 100 ms after tick 4000 and has ended at 101.
  const Case cases[] = {
      {"paused, in the flash", kCommandPauseMacro, 4000 + 100, window},
      {"paused, between flashes", kCommandPauseMacro, 4000 + 101, face},
      {"errors, mid period", kCommandCheckErrors, period / 2, info},
      {"errors, period start", kCommandCheckErrors, period / 4, face},
      {"recording", kCommandStartRecording, 1000, face},
  };
  for (const Case& c : cases) {
    ToolbarItem item = Item(1, c.command, 45);
    ColorRef colour = 0;
    // The result is true between flashes as well, with button face as the colour: it tells that
    // the button animates, not that it is lit at this tick.
    ASSERT_TRUE(ItemAnimationColour(item, c.tick, &colour)) << c.name;
    EXPECT_EQ(colour, c.colour) << c.name;
  }
  // Drawn: the background takes the colour while enabled only.
  const ToolbarItem pause = Item(23, kCommandPauseMacro, 46, 30435);
  EXPECT_EQ(DrawnAt(pause, false, 4000), Recoloured(StripCell(46, false), window));
  // Tick 4500 lies between flashes, where the drawing equals the plain cell.
  EXPECT_EQ(DrawnAt(pause, false, 4500), StripCell(46, false));
  EXPECT_EQ(DrawnAt(pause, true, 4000), StripCell(46, true));
  const ToolbarItem check = Item(8, kCommandCheckErrors, 45, 30428);
  EXPECT_EQ(DrawnAt(check, false, period / 2), Recoloured(StripCell(45, false), info));
  // Nothing animates without its condition, nor any other command.
  player_.paused_ = false;
  recorder_.state_ = kRecorderIdle;
  ColorRef colour = 0;
  EXPECT_FALSE(ItemAnimationColour(pause, 4000, &colour));
  EXPECT_FALSE(ItemAnimationColour(Item(21, kCommandStartRecording, 35), 4000, &colour));
  EXPECT_FALSE(ItemAnimationColour(Item(1, 104, 0), 4000, &colour));
}

TEST_F(ToolbarItemDisplay, ThePauseButtonOffersToContinueThePausedMacro) {
  const ToolbarItem pause = Item(23, kCommandPauseMacro, 46, 30435);
  char text[80];
  ItemDisplayText(pause, text, sizeof text);
  EXPECT_STREQ(text, "Pause the macro");
  player_.paused_ = true;
  player_.name_ = u"Nightly";
  ItemDisplayText(pause, text, sizeof text);
  EXPECT_STREQ(text, "Continue playing \"Nightly\"");
  // Twelve bytes hold 11 characters and the terminator. The text is cut there, and the returned
  // length is that of the cut text.
  char small[12];
  EXPECT_EQ(ItemDisplayText(pause, small, sizeof small), 11);
  EXPECT_STREQ(small, "Continue pl");
}

TEST_F(ToolbarItemDisplay, TheSequenceButtonNamesTheActiveSequenceWhenItFits) {
  const ToolbarItem sequence = Item(15, kCommandSequence, 18, 30427);
  char text[80];
  // The fake's sequence is still empty, so the name carries no brackets.
  ItemDisplayText(sequence, text, sizeof text);
  EXPECT_STREQ(text, "Sequence");
  automation_.window_.sequence_ = u"By date";
  ItemDisplayText(sequence, text, sizeof text);
  EXPECT_STREQ(text, "Sequence (By date)");
  char exact[19];  // "Sequence (By date)" and its terminator
  ItemDisplayText(sequence, exact, sizeof exact);
  EXPECT_STREQ(exact, "Sequence (By date)");
  // The full text has 18 characters and needs 19 bytes. One byte less gives the plain name rather
  // than a cut one, unlike the pause button's text.
  char short_[18];
  ItemDisplayText(sequence, short_, sizeof short_);
  EXPECT_STREQ(short_, "Sequence");
  // An item with its own text gets the sequence name added to that text.
  ToolbarItem own = Item(15, kCommandSequence, 18);
  own.setText("Order", -1);
  ItemDisplayText(own, text, sizeof text);
  EXPECT_STREQ(text, "Order (By date)");
}

TEST_F(ToolbarItemDisplay, PicturesAreReducedTo16By16At24Bits) {
  struct Case {
    const char* name;
    std::string dib;
    bool converted;
  };
  Pixels gradient = Uniform(32, 32, 0);
  for (int y = 0; y < 32; ++y) {
    // Red grows by 8 per column and green by 8 per row, so a reduced pixel shows which source
    // pixels went into it.
    for (int x = 0; x < 32; ++x) gradient[y][x] = Rgb(x * 8, y * 8, 128);
  }
  // A 16 x 16 picture at 24 bits takes 40 + 16 * 48 = 808 bytes. At 8 bits with 256 palette
  // entries it takes 40 + 1024 + 256 = 1320, which is more, so it is converted; with 4 entries it
  // takes 40 + 16 + 256 = 312 and stays.
  const Case cases[] = {
      {"32 x 32", Dib(gradient), true},
      {"16 x 16 at 24 bits", Dib(Uniform(16, 16, 0x204060)), false},
      {"8 bits with a large palette", Dib(Uniform(16, 16, 3), 8, 256), true},
      {"8 bits with a small palette", Dib(Uniform(16, 16, 3), 8, 4), false},
  };
  for (const Case& c : cases) {
    ToolbarItem item = Item(1, 1701, 3);
    // ItemSetPicture takes the block over and frees it when it converts, so given is compared only
    // in the case where it is kept.
    HGLOBAL given = Block(c.dib);
    ASSERT_TRUE(ItemSetPicture(&item, given)) << c.name;
    EXPECT_EQ(item.image, kImagePicture);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(item.picture()));
    const std::size_t size = GlobalSize(item.picture());
    // The header must be complete before its fields are read: width at byte 4, height at 8 and the
    // bit count at 14.
    ASSERT_GE(size, 40u);
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    std::memcpy(&width, bytes + 4, 4);
    std::memcpy(&height, bytes + 8, 4);
    std::memcpy(&bits, bytes + 14, 2);
    GlobalUnlock(item.picture());
    if (c.converted) {
      EXPECT_EQ(width, 16) << c.name;
      EXPECT_EQ(height, 16) << c.name;
      EXPECT_EQ(bits, 24) << c.name;
      EXPECT_EQ(size, 40u + 16 * 48) << c.name;
    } else {
      EXPECT_EQ(item.picture(), given) << c.name << ": stored unchanged";
    }
    EXPECT_EQ(ItemImageWidth(&item), 16) << c.name;
  }
  // The reduced gradient keeps its corners' colours.
  ToolbarItem item = Item(1, 1701, 3);
  ASSERT_TRUE(ItemSetPicture(&item, Block(Dib(gradient))));
  const Pixels drawn = Drawn(item, false);
  // Each reduced pixel is the mean of 2 x 2 source pixels: columns 0 and 1 give (0 + 8) / 2 = 4,
  // and columns 30 and 31 give (240 + 248) / 2 = 244.
  EXPECT_EQ(drawn[0][0], Rgb(4, 4, 128));
  EXPECT_EQ(drawn[15][15], Rgb(244, 244, 128));
  // A block that is no DIB is refused and the item keeps its image.
  ToolbarItem keeps = Item(1, 1701, 3);
  // Thirteen bytes are fewer than the 40 of a DIB header, so the block cannot be read as one.
  EXPECT_FALSE(ItemSetPicture(&keeps, Block("not a picture")));
  EXPECT_EQ(keeps.image, 3);
}

TEST_F(ToolbarItemDisplay, WidthsFollowTheKindOfImage) {
  ToolbarItem hidden = Item(1, 104, 0);
  // Being hidden outweighs the strip image, which would otherwise give 16.
  hidden.shown = false;
  EXPECT_EQ(ItemImageWidth(&hidden), 0);
  const ToolbarItem separator = Item(2, kItemSeparator);
  EXPECT_EQ(ItemImageWidth(&separator), kSeparatorWidth);
  // A colour is negative as a signed number, like the picture value -1, and must not be taken for
  // a picture.
  const ToolbarItem colour = Item(3, 104, ColourImage(0));
  EXPECT_EQ(ItemImageWidth(&colour), 16);
  ToolbarItem wide = Item(4, 104, kImagePicture);
  wide.setPicture(Block(Dib(Uniform(24, 16, kRed))));
  EXPECT_EQ(ItemImageWidth(&wide), 24);
  ToolbarItem unreadable = Item(5, 104, kImagePicture);
  // Two bytes hold no header to read a width from, so the usual 16 is used.
  unreadable.setPicture(Block("xx"));
  EXPECT_EQ(ItemImageWidth(&unreadable), 16);
  EXPECT_EQ(ItemImageWidth(nullptr), 16);
}

TEST_F(ToolbarItemDisplay, CopiesAColourOrPictureAsADibAndAStripCellAsABitmap) {
  ASSERT_TRUE(OpenClipboard(0));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CopyItemImageToClipboard(Item(1, 751, ColourImage(0x00C080))));
  // The handle belongs to the clipboard, so the test locks and reads it but does not free it.
  HGLOBAL copied = GetClipboardData(CF_DIB);
  ASSERT_NE(copied, nullptr);
  const std::vector<std::uint8_t> expected = SolidColourDib(0x00C080);
  ASSERT_EQ(GlobalSize(copied), expected.size());
  EXPECT_EQ(std::memcmp(GlobalLock(copied), expected.data(), expected.size()), 0);
  GlobalUnlock(copied);
  EXPECT_EQ(expected.size(), 40u + 16 * 48);
  EXPECT_EQ(expected[14], 24) << "24 bits";
  // 0x00C080 is red 0x80, green 0xC0, blue 0: stored blue first.
  EXPECT_EQ(expected[40], 0x00);
  EXPECT_EQ(expected[41], 0xC0);
  EXPECT_EQ(expected[42], 0x80);

  // Larger or palette pictures are not needed here: the point is that a stored picture reaches the
  // clipboard byte for byte, at its own 2 x 2 size.
  const std::string picture = Dib(Uniform(2, 2, kBlue));
  ToolbarItem pictured = Item(2, 1701, kImagePicture);
  pictured.setPicture(Block(picture));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CopyItemImageToClipboard(pictured));
  copied = GetClipboardData(CF_DIB);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(copied)), GlobalSize(copied)), picture);
  GlobalUnlock(copied);

  // Emptying first removes the picture's CF_DIB, so the check below that none is there speaks for
  // the strip cell alone.
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CopyItemImageToClipboard(Item(3, 104, 37)));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(CloseClipboard());
  // Reading the image back through Qt checks the pixels themselves, where the format test above
  // shows only that a bitmap was offered.
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_EQ(image.width(), 16);
  // The item is copied in its normal form, so the cell comes from the strip's first column.
  const Pixels cell = StripCell(37, false);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QRgb p = image.pixel(x, y);
      EXPECT_EQ(Rgb(qRed(p), qGreen(p), qBlue(p)), cell[y][x]) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace norvane
