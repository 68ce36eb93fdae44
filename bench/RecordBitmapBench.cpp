// Set operations and counting over bitmaps of one million records, at a
// sparse and a dense fill (percent of records present).

#include <benchmark/benchmark.h>

#include <random>

#include "Engine/storage/shared/RecordBitmap.h"

using norvane::RecordBitmap;

namespace {

// Fills bitmaps with a seeded random share of the record numbers, then times combining two of them
// and counting one.
constexpr uint32_t kRecords = 1000000;

void fill(RecordBitmap* b, int percent, unsigned seed) {
  std::mt19937 rng(seed);
  for (uint32_t r = 1; r < kRecords; ++r) {
    // The draw is 0 to 99, so 1 percent keeps only draws of 0, about 10,000 records, and 50
    // percent keeps about 500,000.
    if (static_cast<int>(rng() % 100) < percent) {
      int state = 1;
      if (RecordBitmap::set(b, r, &state) != norvane::kStatusOk) std::abort();
    }
  }
}

enum class Combine { And, AndNot, Or };

template <Combine op>
void BM_Combine(benchmark::State& state) {
  RecordBitmap a, b;
  fill(&a, static_cast<int>(state.range(0)), 1);
  // A different seed makes the sets differ: at 50 percent they share about a quarter of the
  // records, while equal seeds would leave nothing for AndNot to keep.
  fill(&b, static_cast<int>(state.range(0)), 2);
  for (auto _ : state) {
    if constexpr (op == Combine::Or) {
      benchmark::DoNotOptimize(RecordBitmap::orWith(&a, &b));
    } else {
      benchmark::DoNotOptimize(RecordBitmap::andWith(&a, &b, op == Combine::AndNot));
    }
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

BENCHMARK(BM_Combine<Combine::And>)->Arg(1)->Arg(50);
BENCHMARK(BM_Combine<Combine::AndNot>)->Arg(1)->Arg(50);
BENCHMARK(BM_Combine<Combine::Or>)->Arg(1)->Arg(50);
BENCHMARK(BM_Count)->Arg(1)->Arg(50);
