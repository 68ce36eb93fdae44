#pragma once
// Test support for the block-file tests: a block file on a new temporary
// file, and reading a file's bytes straight from disk.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::testing_support {

// A block file on a file of its own. Its cached sectors are dropped and its
// OS file closed when it goes away.
class TempBlockFile {
 public:
  explicit TempBlockFile(const std::string& name = "file.fil")
      : path_(testing_env::makeTempFolder() + "/" + name), file_(std::make_unique<BlockFile>()) {
    file_->path_ = path_;
    file_->osFile_ = OpenOsFileReadWrite(path_.c_str(), true);
  }
  ~TempBlockFile() { close(); }

  // Drops the cached sectors and closes the OS file (no flush).
  void close() {
    CBDiscardFile(file_.get());
    (void)file_->releaseOsFile();  // a test's file: nothing was written through it
  }
  // Opens the same file again as a new block file object.
  void reopen() {
    close();
    file_ = std::make_unique<BlockFile>();
    file_->path_ = path_;
    file_->osFile_ = OpenOsFileExisting(path_.c_str());
    ASSERT_EQ(ReadInUseAtOpen(*file_), kStatusOk);
  }
  const std::string& path() const { return path_; }
  BlockFile& file() { return *file_; }

 private:
  std::string path_;
  std::unique_ptr<BlockFile> file_;
};

// Makes sector of file cached, loaded and dirty, every byte fill; null
// when the cache refuses it.
inline BlockHandle DirtyCachedSector(BlockFile& file, uint32_t sector, uint8_t fill) {
  BlockHandle h = nullptr;
  if (CBRead(&file, sector, 0, &h) != kStatusOk) return nullptr;
  CacheWriteBracket bracket;
  std::memset(BlockData(h), fill, 256);
  MarkBlockDirty(h);
  return h;
}

// Collects the engine log lines written while it exists.
class EngineLogCapture {
 public:
  EngineLogCapture() {
    lines().clear();
    SetEngineLogSink(&collect);
  }
  ~EngineLogCapture() { SetEngineLogSink(nullptr); }
  EngineLogCapture(const EngineLogCapture&) = delete;
  EngineLogCapture& operator=(const EngineLogCapture&) = delete;

  static std::vector<std::string>& lines() {
    static std::vector<std::string> collected;
    return collected;
  }

 private:
  static void collect(uint32_t, uint32_t, const char* format, va_list args) {
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    lines().emplace_back(line);
  }
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace norvane::testing_support
