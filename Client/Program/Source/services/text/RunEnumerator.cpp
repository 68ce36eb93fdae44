#include "Client/Program/Source/services/text/RunEnumerator.h"

#include <algorithm>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {

void* RunEnumerator::operator new(std::size_t size) noexcept { return PrivateHeapAlloc(size); }
void RunEnumerator::operator delete(void* block) noexcept { PrivateHeapFree(block); }

RunEnumerator::RunEnumerator(TextSource* source, bool includeUnmarked, bool includeMarked)
    : includeMarked_(includeMarked), includeUnmarked_(includeUnmarked), source_(source) {
  source_->addRef();
}

RunEnumerator::~RunEnumerator() { source_->release(); }

RunEnumerator* RunEnumerator::create(TextSource* source, bool includeUnmarked, bool includeMarked) {
  if (source == nullptr || (!includeUnmarked && !includeMarked)) {
    return nullptr;
  }
  return new RunEnumerator(source, includeUnmarked, includeMarked);
}

int RunEnumerator::next(std::uint8_t* chars, TextRun* run, std::int32_t maximum) {
  for (;;) {
    std::int32_t read = 0;
    if (source_->readCells(window_, position_, kWindowCells, &read) != kStatusOk || read <= 0) {
      return 0;
    }
    std::int32_t first = 0;
    while (first < read && IsSeparatorChar(CellChar(window_[first]))) {
      ++first;
    }
    if (first > 0) {
      // Leading separators: read again from the first cell behind them.
      position_ += first;
      continue;
    }
    std::int32_t length = 0;
    while (length < read && !IsSeparatorChar(CellChar(window_[length]))) {
      ++length;
    }
    const bool marked = (CellAttribute(window_[0]) & 3) == 2;
    const std::int32_t start = position_;
    // Past the run and the separator that ends it; a run cut by the
    // window's end goes on at the next cell, which must not be skipped.
    position_ += length < read ? length + 1 : length;
    if (marked ? !includeMarked_ : !includeUnmarked_) {
      continue;
    }
    const std::int32_t delivered = std::min(length, std::max(0, maximum));
    run->start = start;
    run->length = delivered;
    run->marked = marked;
    if (chars != nullptr) {
      for (std::int32_t i = 0; i < delivered; ++i) {
        chars[i] = CellChar(window_[i]);
      }
    }
    return 1;
  }
}

}  // namespace norvane
