// Set operations and counting over bitmaps of one million records, at a
// sparse and a dense fill (percent of records present).

#include <benchmark/benchmark.h>

#include <random>

#include "Engine/storage/shared/RecordBitmap.h"

using norvane::RecordBitmap;

namespace {

constexpr uint32_t kRecords = 1000000;

void fill(RecordBitmap* b, int percent, unsigned seed) {
  std::mt19937 rng(seed);
  for (uint32_t r = 1; r < kRecords; ++r) {
    if (static_cast<int>(rng() % 100) < percent) {
      int state = 1;
      RecordBitmap::set(b, r, &state);
    }
  }
}

void BM_And(benchmark::State& state) {
  RecordBitmap a, b;
  fill(&a, static_cast<int>(state.range(0)), 1);
  fill(&b, static_cast<int>(state.range(0)), 2);
  for (auto _ : state) {
    RecordBitmap::andWith(&a, &b, false);
    benchmark::DoNotOptimize(a.words());
  }
}

void BM_AndNot(benchmark::State& state) {
  RecordBitmap a, b;
  fill(&a, static_cast<int>(state.range(0)), 1);
  fill(&b, static_cast<int>(state.range(0)), 2);
  for (auto _ : state) {
    RecordBitmap::andWith(&a, &b, true);
    benchmark::DoNotOptimize(a.words());
  }
}

void BM_Or(benchmark::State& state) {
  RecordBitmap a, b;
  fill(&a, static_cast<int>(state.range(0)), 1);
  fill(&b, static_cast<int>(state.range(0)), 2);
  for (auto _ : state) {
    RecordBitmap::orWith(&a, &b);
    benchmark::DoNotOptimize(a.words());
  }
}

void BM_Count(benchmark::State& state) {
  RecordBitmap a;
  fill(&a, static_cast<int>(state.range(0)), 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(RecordBitmap::countUpTo(&a, RecordBitmap::kNoRecord));
}

}  // namespace

BENCHMARK(BM_And)->Arg(1)->Arg(50);
BENCHMARK(BM_AndNot)->Arg(1)->Arg(50);
BENCHMARK(BM_Or)->Arg(1)->Arg(50);
BENCHMARK(BM_Count)->Arg(1)->Arg(50);
