#pragma once
// For the workspace tests: a workspace folder of the test's own, and the
// directory of a saved workspace replaced by bytes of the test's making.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::workspace::testing_support {

inline void PutLittleEndian(std::vector<std::uint8_t>* bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes->push_back(static_cast<std::uint8_t>(value >> shift));
}

// A directory item's stored bytes: its length word, magic, version, count
// and the pairs given (the count may differ from the pairs).
inline std::vector<std::uint8_t> DirectoryBytes(const char* magic, std::uint32_t version,
                                                std::int32_t count,
                                                std::initializer_list<std::uint32_t> pairs) {
  std::vector<std::uint8_t> data(magic, magic + 4);
  PutLittleEndian(&data, version);
  PutLittleEndian(&data, static_cast<std::uint32_t>(count));
  for (std::uint32_t word : pairs) PutLittleEndian(&data, word);
  std::vector<std::uint8_t> item;
  PutLittleEndian(&item, static_cast<std::uint32_t>(data.size()));
  item.insert(item.end(), data.begin(), data.end());
  return item;
}

// Stores bytes as the object of a slot of a saved workspace.
inline void RewriteSlot(const std::string& path, std::uint32_t slot,
                        const std::vector<std::uint8_t>& bytes) {
  LLFCB* file = nullptr;
  ASSERT_EQ(OpenLocalDataFile(&file, path.c_str(), 0), kStatusOk);
  EXPECT_EQ(StoreSlotObject(file, slot, bytes), kStatusOk);
  EXPECT_EQ(FlushLocalDataFile(file, false), kStatusOk);
  DeleteLocalDataFile(file);
}

inline std::string WorkspacePath(const std::string& leaf = "w.qvw") {
  return testing_env::makeTempFolder("ws") + "/" + leaf;
}

}  // namespace norvane::workspace::testing_support
