// Finding cached sectors in the page cache. CBRead finds a hit through its
// hash over (file, sector); BM_LinearWalkHit walks the recency list from
// its head as a list-only cache would, over the same 400 entries, for
// comparison. The Range is how many distinct sectors the reads cycle
// through (all cached): a hit on the n-th most recent entry costs a walk
// of n entries. BM_CBReadMiss reads sectors that are never cached.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"

using namespace norvane;

namespace {

// A block file on a nameless temporary file of 4,096 sectors.
struct BenchFile {
  BenchFile() {
    file.osFile_ = CreateTempOsFile();
    OsFile::setLength(file.osFile_, 4096 * 256);
  }
  ~BenchFile() {
    CBDiscardFile(&file);
    (void)file.releaseOsFile();  // a scratch file: nothing to report to
  }
  BlockFile file;
};

void fillCache(BlockFile& file) {
  for (uint32_t s = 0; s < kCacheEntries; ++s) {
    BlockHandle h = nullptr;
    benchmark::DoNotOptimize(CBRead(&file, s, CBR_LOAD, &h));
  }
}

void BM_CBReadHit(benchmark::State& state) {
  BenchFile f;
  fillCache(f.file);
  const uint32_t distinct = static_cast<uint32_t>(state.range(0));
  uint32_t sector = 0;
  for (auto _ : state) {
    BlockHandle h = nullptr;
    benchmark::DoNotOptimize(CBRead(&f.file, sector, CBR_LOAD, &h));
    benchmark::DoNotOptimize(h);
    sector = sector + 1 == distinct ? 0 : sector + 1;
  }
}
BENCHMARK(BM_CBReadHit)->Arg(1)->Arg(16)->Arg(100)->Arg(400);

// The list walk alone, with the same move-to-front order of hits: cycling
// through n sectors makes every hit the n-th most recent entry.
void BM_LinearWalkHit(benchmark::State& state) {
  BenchFile f;
  fillCache(f.file);
  const uint32_t distinct = static_cast<uint32_t>(state.range(0));
  CacheEntry* order[kCacheEntries];
  PageCache::listInOrder(order);
  CacheEntry* head = order[0];
  const uint32_t target = order[distinct - 1]->sector_;
  for (auto _ : state) {
    CacheEntry* e = head;
    while (e != nullptr && !(e->valid_ && e->file_ == &f.file && e->sector_ == target))
      e = e->next_;
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_LinearWalkHit)->Arg(1)->Arg(16)->Arg(100)->Arg(400);

void BM_CBReadMiss(benchmark::State& state) {
  BenchFile f;
  fillCache(f.file);
  uint32_t sector = kCacheEntries;
  for (auto _ : state) {
    BlockHandle h = nullptr;
    benchmark::DoNotOptimize(CBRead(&f.file, sector, CBR_LOAD, &h));
    sector = sector + 1 == 4096 ? kCacheEntries : sector + 1;
    if (sector == kCacheEntries) {
      state.PauseTiming();
      CBDiscardFile(&f.file);
      fillCache(f.file);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_CBReadMiss);

}  // namespace
