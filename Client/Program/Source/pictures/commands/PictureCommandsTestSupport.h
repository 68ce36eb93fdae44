#pragma once
// Tests only: new pictures of a given size and class, picture files
// written from them, and a record whose picture field holds them.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane::picturecommandstest {

// A new 24-bit picture of width x height with a colour ramp, of the given
// image class (3 photographic, 1 document, ...), resolution 96 dpi.
inline RIMAGE* NewRampPicture(int width, int height, int imageClass = 3,
                              const char* source = "File\\BMP") {
  test::TestDib dib = test::MakeTestDib(width, height, 24, 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = dib.row(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      row[3 * x + 2] = 0x80;
    }
  }
  const std::uint32_t perMetre = 3780;  // 96 dpi
  PutDibU32(dib.bytes.data() + kDibXPixelsPerMetreAt, perMetre);
  PutDibU32(dib.bytes.data() + kDibYPixelsPerMetreAt, perMetre);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.bytes.size());
  std::memcpy(GlobalLock(block), dib.bytes.data(), dib.bytes.size());
  GlobalUnlock(block);
  RIMAGE* picture = NewPictureFromDib(block, source);
  if (picture != nullptr) picture->setImageClass(imageClass);
  return picture;
}

// A JPEG file of a ramp picture.
inline void WriteJpegFile(const std::string& path, int width, int height) {
  RIMAGE* picture = NewRampPicture(width, height);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->writeToFile(path.c_str(), 0x11, 0, 0, -1), S_OK);
  picture->release();
}

// A grey PNG file of width x height.
inline void WritePngFile(const std::string& path, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    ADD_FAILURE() << "libpng could not write " << path;
    return;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<png_byte>(x ^ y);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A record whose field holds a stored list of the given pictures (their
// references taken over); the table is freed with the fixture.
class PictureFieldRecord {
 public:
  PictureFieldRecord() = default;
  ~PictureFieldRecord() { fieldobjects::FreeFieldObjectTable(&record); }
  PictureFieldRecord(const PictureFieldRecord&) = delete;
  PictureFieldRecord& operator=(const PictureFieldRecord&) = delete;

  void hold(int field, const std::vector<RIMAGE*>& pictures) {
    fieldobjects::FieldObjectEntry* entry =
        fieldobjects::AddFieldObjectEntry(&record, field, fieldobjects::kPictureReferences);
    if (pictures.empty()) {
      entry->stored = fieldobjects::EmptyObjectList();
      return;
    }
    auto* list = new fieldobjects::FieldObjectList;
    for (RIMAGE* picture : pictures) {
      list->items.push_back(fieldobjects::FieldPicture::make(picture));
    }
    entry->stored = list;
  }

  selection::RECHDR record;
};

// Keeps the statements recorded while recording is set.
class StatementRecorder final : public MacroRecorder {
 public:
  int notRecording() override { return recording ? 0 : 1; }
  void appendText(const char* text) override { statements += text; }
  void appendQuoted(const char16_t* text) override {
    statements += '"';
    for (const char16_t* c = text; *c != 0; ++c) statements += static_cast<char>(*c);
    statements += '"';
  }
  void endStatement(int) override { statements += "\n"; }
  bool recording = true;
  std::string statements;
};

}  // namespace norvane::picturecommandstest
