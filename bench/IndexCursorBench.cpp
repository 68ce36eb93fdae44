// Index cursor seek and step over a tree of 100,000 record-number keys in
// a block file, against the page cache.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"

namespace {

using namespace norvane;

// Times random seeks and single step calls of one index cursor. The first benchmark to run builds
// the tree through SharedTree, and both then use that tree and its one cursor, so each starts from
// wherever the other left it. A failure while building aborts the process.
constexpr uint32_t kKeys = 100000;

// A block file on a new temporary file, removed at once (it stays open).
struct Tree {
  BlockFile file;
  BlockFileTreeItems items{file};
  // Declared after items, and items after file, because each one is built on the member before it.
  IndexCursor cursor{&items, kCursorBorrowed};
  Tree() {
    const char* folder = std::getenv("TMPDIR");
    file.path_ = std::string(folder != nullptr ? folder : "/tmp") + "/IndexCursorBench." +
                 std::to_string(getpid()) + ".fil";
    file.osFile_ = OpenOsFileReadWrite(file.path_.c_str(), true);
    unlink(file.path_.c_str());
    if (FormatNewFile(file, 5, 2) != kStatusOk) std::abort();
    cursor.keyLength_ = 4;
    uint8_t key[4];
    for (uint32_t k = 0; k < kKeys; ++k) {
      // Keys are the even numbers 0 to 199,998 in ascending order, so odd numbers are absent.
      PutKeyNumber(4, key, k * 2);
      if (cursor.update(key, 4, nullptr, kUpdateAppendInOrder) != kStatusOk) std::abort();
    }
  }
};

Tree& SharedTree() {
  static Tree tree;
  return tree;
}

void BM_CursorSeek(benchmark::State& state) {
  Tree& tree = SharedTree();
  std::mt19937 rng(7);
  uint8_t key[4];
  for (auto _ : state) {
    // Draws from 0 to 199,999, so about half of the seeks look for an absent odd key.
    PutKeyNumber(4, key, rng() % (kKeys * 2));
    benchmark::DoNotOptimize(
        tree.cursor.seek(key, 4, CompareBytes, nullptr, nullptr, nullptr, nullptr));
  }
}
BENCHMARK(BM_CursorSeek);

void BM_CursorStep(benchmark::State& state) {
  Tree& tree = SharedTree();
  const int n = static_cast<int>(state.range(0));
  // Clears the level left by earlier use of the shared cursor.
  tree.cursor.level_ = -1;
  const uint8_t* key = nullptr;
  uint32_t length = 0;
  uint32_t run = 0;
  for (auto _ : state) {
    // A step that fails resets the level, so the loop can run for more iterations than there are
    // keys.
    if (tree.cursor.step(&key, &length, nullptr, nullptr, n, &run) != kStatusOk)
      tree.cursor.level_ = -1;
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_CursorStep)->Arg(1)->Arg(-1)->Arg(50);

}  // namespace
