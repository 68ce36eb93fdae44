#pragma once
// Test support for the stored-object tests: client image blobs, a small
// synthetic image file of an older database (legacy image records and a
// lockbytes directory), and a log sink that keeps the lines.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/storage/LegacyImage.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/ImageContent.h"

namespace norvane::testing_support {

inline void PutItem(std::vector<uint8_t>* out, uint8_t tag, const std::vector<uint8_t>& data) {
  out->push_back(tag);
  uint8_t length[4];
  putLe32(length, static_cast<uint32_t>(data.size()));
  out->insert(out->end(), length, length + 4);
  out->insert(out->end(), data.begin(), data.end());
}

// The 92 bytes of an "H" item.
inline std::vector<uint8_t> HeaderItemData(uint32_t across, uint32_t down, uint32_t flags = 0) {
  std::vector<uint8_t> h(image_item::kHeaderBytes, 0);
  const uint32_t values[image_item::kHeaderValues] = {640,  480, flags, 96, 96, across,
                                                      down, 256, 256,   7,  9};
  for (uint32_t i = 0; i < image_item::kHeaderValues; ++i) putLe32(h.data() + 4 * i, values[i]);
  for (uint32_t i = 0; i < image_item::kCarriedBytes; ++i) h[44 + i] = static_cast<uint8_t>(i);
  return h;
}

// A client blob: "H" with the tiles, then the further items, then 0.
inline std::vector<uint8_t> ImageBlob(
    uint32_t across, uint32_t down, uint32_t flags = 0,
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& more = {}) {
  std::vector<uint8_t> blob;
  PutItem(&blob, image_item::kHeader, HeaderItemData(across, down, flags));
  for (const auto& [tag, data] : more) PutItem(&blob, tag, data);
  blob.push_back(0);
  return blob;
}

// The bytes of a tile of a stored or legacy image (full: with its second
// part); {0xEE} when the image has no such tile.
template <typename Image>
std::vector<uint8_t> TileBytes(Image& image, int32_t t, bool full = false) {
  uint32_t length = 0;
  if (!image.readTile(t, nullptr, &length, full)) return {0xEE};
  std::vector<uint8_t> bytes(length);
  EXPECT_TRUE(length == 0 || image.readTile(t, bytes.data(), &length, full));
  return bytes;
}

// A 33-character "H" name made of one repeated Base32 character.
inline std::string ImageName(char c) { return "H" + std::string(32, c); }

// Builds the bytes of an image file. It starts with the image record mark
// (so it is no link) and zeros up to offset 512; records are appended
// after that.
class LegacyFileBuilder {
 public:
  LegacyFileBuilder() : bytes_(512, 0) {
    for (int i = 0; i < 5; ++i) bytes_[i] = 0xFF;
    bytes_[5] = 0x01;
  }
  uint64_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  void put16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void put32(uint32_t v) {
    put16(static_cast<uint16_t>(v));
    put16(static_cast<uint16_t>(v >> 16));
  }
  void putBytes(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void set32(uint64_t at, uint32_t v) { putLe32(bytes_.data() + at, v); }
  // Starts an image record: its address. endRecord sets its length.
  uint64_t beginRecord() {
    const uint64_t at = bytes_.size();
    putBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    put32(0);
    return at;
  }
  void endRecord(uint64_t at) { set32(at + 6, static_cast<uint32_t>(bytes_.size() - at - 10)); }
  // A chunk head; its position (H).
  uint64_t chunk(uint16_t type) {
    const uint64_t at = bytes_.size();
    put16(0);
    put16(type);
    return at;
  }
  // The lockbytes directory with entries {start, length}, placed here.
  void directory(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    const uint64_t at = bytes_.size();
    for (const auto& [start, length] : entries) {
      put32(start);
      put32(length);
    }
    set32(268, static_cast<uint32_t>(at));
    set32(272, static_cast<uint32_t>(entries.size() * 8));
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A legacy 2 x 1 image of 64 x 32 pixels: a type 3 chunk with the common
// part, then the tiled header and its two tiles. Its address.
inline uint64_t PutTwoTileLegacyImage(LegacyFileBuilder& b, const std::vector<uint8_t>& common,
                                      const std::vector<uint8_t>& tile0,
                                      const std::vector<uint8_t>& tile1) {
  const uint64_t p = b.beginRecord();
  b.chunk(legacy_chunk::kCommon);
  for (uint16_t v :
       {uint16_t{0}, uint16_t{72}, uint16_t{72}, uint16_t{0}, uint16_t{0}, uint16_t{0}})
    b.put16(v);
  b.put16(static_cast<uint16_t>(common.size()));
  b.putBytes(common);
  const uint64_t h = b.chunk(legacy_chunk::kTiled);
  for (uint16_t v : {uint16_t{64}, uint16_t{32}, uint16_t{2}, uint16_t{1}, uint16_t{32},
                     uint16_t{32}, uint16_t{0}}) {
    b.put16(v);
  }
  b.putBytes(std::vector<uint8_t>(image_item::kCarriedBytes, 0));
  const uint64_t positions = b.size();
  b.put32(0);
  b.put32(0);
  b.set32(positions, static_cast<uint32_t>(b.size() - h));
  b.putBytes(tile0);
  b.set32(positions + 4, static_cast<uint32_t>(b.size() - h));
  b.putBytes(tile1);
  b.endRecord(p);
  return p;
}

inline std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// Keeps the lines logged under a mask while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    lines().clear();
    SetEngineLogSink(&CapturedLog::sink);
  }
  ~CapturedLog() { SetEngineLogSink(nullptr); }
  static std::vector<std::pair<uint32_t, std::string>>& lines() {
    static std::vector<std::pair<uint32_t, std::string>> kept;
    return kept;
  }
  bool has(uint32_t mask, const std::string& line) const {
    for (const auto& [m, text] : lines()) {
      if ((m & mask) != 0 && text == line) return true;
    }
    return false;
  }

 private:
  static void sink(uint32_t lowMask, uint32_t, const char* format, va_list args) {
    if (format == nullptr) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    lines().emplace_back(lowMask, text);
  }
};

}  // namespace norvane::testing_support
