#include "Client/Program/Source/pictures/FractalTiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/TileDecoder.h"
#include "Platform/com/Com.h"
#include "Platform/com/LocalServerRegistry.h"
#include "Platform/core/LoadableModule.h"

namespace norvane {
namespace {

struct DecodedTile {
  Status status = kStatusOk;
  std::uint32_t bits = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t colours = 0;
  // Stays -1 when no readable bitmap came back.
  int firstPixel = -1;
};

DecodedTile Decode(const std::string& coded, int colourCount, bool fourBit, int width = 8,
                   int height = 4) {
  // Sixteen entries are all there is, so a test must not ask for a larger colour count.
  PaletteColour colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = {static_cast<std::uint8_t>(i * 16), 0, 0};
  HGLOBAL tile = GlobalFromBytes(coded.data(), coded.size());
  HGLOBAL dib = nullptr;
  DecodedTile decoded;
  decoded.status = DecodeFractalTile(colourCount, colourCount > 0 ? colours : nullptr, tile, &dib,
                                     width, height, nullptr, fourBit);
  GlobalFree(tile);
  if (dib == nullptr) return decoded;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  DibLayout layout;
  if (ReadDibLayout(bytes, GlobalSize(dib), &layout)) {
    decoded.bits = DibU16(bytes + kDibBitCountAt);
    decoded.width = layout.width;
    decoded.height = layout.height;
    decoded.colours = DibU32(bytes + kDibColoursUsedAt);
    // The last byte of the block. At a width of 8 a row takes 24 bytes at 24 bits and 8 bytes at 8
    // bits, so there is no padding and this is pixel data.
    decoded.firstPixel = bytes[GlobalSize(dib) - 1];
  }
  GlobalUnlock(dib);
  GlobalFree(dib);
  return decoded;
}

class FractalTilesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override {
    // The decoder is a COM object and must be let go before CoUninitialize.
    ReleaseFractalDecoder();
    unsetenv("NORVANE_FAKE_FRACTAL");
    CoUninitialize();
  }
};

TEST_F(FractalTilesTest, WithoutTheComponentEveryTileGives237AndDecodingGoesOn) {
  (void)UnregisterClass(kFractalDecoderClass);  // registered by the tests that made one
  // Repeated to show that a failed creation leaves nothing behind that changes the answer for
  // later tiles.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Decode("FTC tile", -1, false).status, Status{237}) << i;
    HGLOBAL out = nullptr;
    const std::string coded = "FTC data";
    EXPECT_EQ(DecodeTileData(reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size(),
                             true, kDepth24, nullptr, &out, 8, 4),
              Status{237});
    EXPECT_EQ(out, nullptr);
  }
}

// The stand-in decoder registered as the class's in-process server.
class FakeDecoderTest : public FractalTilesTest {
 protected:
  void SetUp() override {
    FractalTilesTest::SetUp();
    ASSERT_EQ(RegisterInprocServer(kFractalDecoderClass, NORVANE_FAKE_FRACTAL_PATH), S_OK);
  }
  void TearDown() override {
    // The base class releases the decoder first, because its code lives in the module that is
    // freed next.
    FractalTilesTest::TearDown();
    if (module_ != nullptr) platform::FreeLoadableModule(module_);
  }
  // Decoders the stand-in made so far (0 before it was loaded).
  int instances() {
    // Loaded on first use and kept until TearDown, so that the module's counter can be read
    // between decodes. The result is -1 if the entry point is missing.
    if (module_ == nullptr) module_ = platform::LoadModuleFile(NORVANE_FAKE_FRACTAL_PATH);
    auto count =
        reinterpret_cast<int (*)()>(platform::ModuleEntryPoint(module_, "FakeFractalInstances"));
    return count != nullptr ? count() : -1;
  }
  platform::LoadableModule module_ = nullptr;
};

TEST_F(FakeDecoderTest, TheBlockAsksForTheSizeAndDepthAndOneDecoderServesEveryTile) {
  const DecodedTile rgb = Decode("FTC one", -1, false, 8, 4);
  EXPECT_EQ(rgb.status, kStatusOk);
  EXPECT_EQ(rgb.bits, 24u);
  EXPECT_EQ(rgb.width, 8);
  EXPECT_EQ(rgb.height, 4);
  // Read after the first tile has created the decoder, so an unchanged count further down proves
  // that the later tiles used the same one.
  const int made = instances();
  const DecodedTile four = Decode("FTC two", 16, true, 6, 3);
  EXPECT_EQ(four.status, kStatusOk);
  EXPECT_EQ(four.bits, 4u);
  EXPECT_EQ(four.colours, 16u);
  EXPECT_EQ(four.width, 6);
  // Again 16 colours, but without the four-bit flag, which gives 8 bits per pixel.
  const DecodedTile eight = Decode("FTC three", 16, false);
  EXPECT_EQ(eight.bits, 8u);
  EXPECT_EQ(instances(), made);
  EXPECT_EQ(eight.firstPixel, made);
  // Coded data the decoder cannot read.
  EXPECT_EQ(Decode("JPEG", -1, false).status, Status{34});
}

TEST_F(FakeDecoderTest, ADecoderThatRefusesTheBlockIsMadeAgainAndItsAnswerUsed) {
  // The made field is the number of decoders a single tile costs: 2 when the first refuses the
  // block, since it is replaced once, and 1 otherwise. A second refusal ends the attempt with its
  // own status.
  struct Case {
    const char* mode;
    Status status;
    int made;
  } cases[] = {
      {"refuse-once", kStatusOk, 2},
      {"refuse-always", Status{255}, 2},
      {"owned", kStatusOk, 1},
  };
  for (const Case& c : cases) {
    setenv("NORVANE_FAKE_FRACTAL", c.mode, 1);
    // Drops the decoder left from the previous case, so that this tile has to create one under the
    // new mode.
    ReleaseFractalDecoder();
    const int before = instances();
    const DecodedTile decoded = Decode("FTC tile", -1, false);
    EXPECT_EQ(decoded.status, c.status) << c.mode;
    EXPECT_EQ(instances() - before, c.made) << c.mode;
    if (c.status == kStatusOk) {
      // Instance numbers run on across the cases, so the expected value is that of the newest
      // decoder. After one refusal this shows that the second decoder gave the answer.
      EXPECT_EQ(decoded.firstPixel, before + c.made) << c.mode;
    }
  }
  unsetenv("NORVANE_FAKE_FRACTAL");
}

}  // namespace
}  // namespace norvane
