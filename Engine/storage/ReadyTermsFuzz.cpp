// Feeds outside bytes to a term scan as its list of ready terms, over a
// small word index in memory: every entry is either looked up or the list
// is refused, and no read goes past the list.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/storage/FmtFile.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/TermMatchScan.h"
#include "Engine/storage/WordIndexTestSupport.h"

using namespace norvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static testing_support::MemoryWordIndex* index = [] {
    auto* m = new testing_support::MemoryWordIndex(3);
    for (const char* t : {"lid", "lime", "link"})
      (void)m->apply(testing_support::TermKey(2, t),
                     {testing_support::RecordKey(1, 1)});  // any result will do
    return m;
  }();
  SelectionOwner owner;
  owner.wordIndex_ = &index->file;
  // The list is copied to memory of its own size, so that a read past it
  // is caught.
  std::vector<uint8_t> list(data + 1, data + size);
  SearchTerm term;
  term.flags = (data[0] & 1) != 0 ? kSearchSpecial : 0;
  term.field = 2;
  term.readyTerms = list.data();
  term.readyTermsLength = static_cast<uint32_t>(list.size());
  TermMatchScan* scan = MakeTermMatchScan(&owner, term);
  if (scan == nullptr) std::abort();
  for (uint32_t found = 0;; ++found) {
    uint16_t field;
    const uint8_t* key;
    uint32_t length;
    TreeAddress records;
    const Status st = NextMatchingTerm(scan, &field, &key, &length, &records);
    if (st != kStatusOk) break;
    if (length > kReadyTermMaxBytes || found > list.size()) std::abort();
  }
  FreeTermMatchScan(&scan);
  return 0;
}
