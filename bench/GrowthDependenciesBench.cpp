// The designer's growth dependencies of a layout of 500 items, 20 of them
// merge blocks of automatic height, as a save of a large list format
// computes them. The passes compare every changed item with every item,
// edge by edge, and test each area against every item again.
#include <benchmark/benchmark.h>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/GrowthDependencies.h"
#include "Client/Program/Source/designer/ObjectKinds.h"

namespace norvane::designer {
namespace {

constexpr int kItems = 500;
constexpr int kGrowing = 20;
constexpr int kColumns = 10;

// Ten columns of items two rows apart, a box around every tenth row of
// them, and a growing block every 25 items.
int32_t BuildLayout(FormatEditor* editor) {
  editor->pageRight = kColumns * 8;
  editor->pageBottom = kItems / kColumns * 2 + 4;
  int32_t anchor = 0;
  for (int i = 0; i < kItems; ++i) {
    const int32_t left = i % kColumns * 8;
    const int32_t top = i / kColumns * 2;
    const bool growing = i % (kItems / kGrowing) == 0;
    const bool box = !growing && i % (kColumns * 10) == 5;
    FEDObject* object = CreateLinkedObject(editor, growing ? kKindMerge
                                                   : box   ? kKindLine
                                                           : kKindField);
    object->position =
        box ? CellRect{left, top, left + 15, top + 5} : CellRect{left, top, left + 6, top + 1};
    object->saveIndex = anchor;
    anchor += box ? 2 : 1;
    if (growing) static_cast<FEDMerge*>(object)->mergeFlags = kMergeAutomaticHeight;
  }
  return anchor;
}

void BM_GrowthDependencies(benchmark::State& state) {
  FormatEditor editor;
  const int32_t anchors = BuildLayout(&editor);
  for (auto _ : state) {
    const bool done = ComputeGrowthDependencies(&editor, anchors);
    benchmark::DoNotOptimize(done);
  }
  state.counters["anchors"] = anchors;
}
BENCHMARK(BM_GrowthDependencies)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvane::designer
