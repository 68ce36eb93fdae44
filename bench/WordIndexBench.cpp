// Word index: the terms of the 63,712 records of the Debian package list
// (../shared/data/debian-packages.csv.gz beside the repository) added to a
// word index in a block file through the term writer, as pending index
// changes are applied (terms in key order, record keys ascending), and
// terms looked up. Counters report terms (record keys) per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/TermRules.h"
#include "tools/engine-probe/CsvReader.h"

namespace {

using namespace norvane;

// A record number is stored in three bytes, so it has to stay below 2^24. AddPostings relies on
// the same width when it masks with 0xFFFFFF, and IndexFile gives it to the index as recordWidth.
constexpr int kRecordWidth = 3;
constexpr uint32_t kRecordKeyLength = 1 + kRecordWidth;

// One entry to be added to the index. Because the ordinal is in the top byte of recordKey,
// comparing the integers orders a term's entries by ordinal first and by record number second.
struct Posting {
  std::string term;    // field prefix and term key
  uint32_t recordKey;  // ordinal byte, then the record number (big-endian order)
  bool operator<(const Posting& o) const {
    return term != o.term ? term < o.term : recordKey < o.recordKey;
  }
  bool operator==(const Posting& o) const { return term == o.term && recordKey == o.recordKey; }
};

// Tries the data folder one level and then two levels above the source directory, and returns the
// first readable path. An empty string means neither was readable, which leaves the corpus
// unloaded.
std::string DataPath() {
  for (const char* relative : {"/../shared/data/", "/../../shared/data/"}) {
    const std::string path = std::string(NORVANE_SOURCE_DIR) + relative + "debian-packages.csv.gz";
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return std::string();
}

// Every row of the compressed CSV file, the header row first.
std::vector<std::vector<std::string>> ReadCsvRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  probe::GzipInput input(path);
  // An unreadable file gives no rows, which LoadCorpus treats like a file with only a header.
  if (!input.isOpen()) return rows;
  std::istream in(&input);
  probe::CsvReader reader(in);
  for (std::vector<std::string> row; reader.next(&row);) rows.push_back(row);
  return rows;
}

// What TakeKey needs besides the key itself, handed through emitTermKeys as an untyped context
// pointer. One is made for each field of each record, so prefix and record hold for all the keys
// it receives.
struct Emitting {
  std::vector<Posting>* out;
  std::string prefix;
  uint32_t record;
};

// Called back for each key and appends one posting. Parts share a single ordinal, and whole terms
// past kMaxWholeTermOrdinal share the highest one, so a term repeated in a field can give
// identical postings, which LoadCorpus removes later. Ordinal 2 in record 5 becomes 0x02000005.
int TakeKey(void* context, const uint8_t* key, size_t length, int, int termNumber, int partFlag) {
  auto* e = static_cast<Emitting*>(context);
  const uint32_t ordinal =
      partFlag != 0 ? kOrdinalOfPart
                    : static_cast<uint32_t>(std::min(termNumber, int{kMaxWholeTermOrdinal}));
  std::string term = e->prefix;
  term.append(reinterpret_cast<const char*>(key), length);
  e->out->push_back({std::move(term), (ordinal << 24) | e->record});
  return 0;
}

bool IsWordBreak(char c) {
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, inside words; where char is signed they
  // would otherwise compare as negative and count as breaks.
  return static_cast<unsigned char>(c) <= ' ' || std::strchr(",;()<>[]|\"'", c) != nullptr;
}

struct Corpus {
  std::vector<Posting> postings;  // sorted, unique
  uint32_t records = 0;
  bool loaded = false;
};

// Reads and splits the data on the first call and hands the same corpus to every benchmark
// afterwards. Callers must check loaded, since a failure returns an empty corpus.
const Corpus& LoadCorpus() {
  static Corpus corpus;
  static bool tried = false;
  if (tried) return corpus;
  // Set before the work starts, so a missing file is not searched for again by the next benchmark.
  tried = true;
  const std::string path = DataPath();
  if (path.empty()) return corpus;
  const std::vector<std::vector<std::string>> rows = ReadCsvRows(path);
  if (rows.size() < 2) return corpus;
  TermRules* rules = TermRules::builtIn(3);
  // Row 0 is the header, so the row index serves as the record number and records count from 1.
  for (size_t r = 1; r < rows.size(); ++r) {
    const uint32_t record = static_cast<uint32_t>(r);
    for (size_t f = 0; f < rows[r].size(); ++f) {
      uint8_t prefix[2];
      // Fields are numbered from 1. With the prefix in front, the same word in two fields makes
      // two separate terms.
      const uint32_t n = PutFieldPrefix(prefix, static_cast<uint16_t>(f + 1));
      Emitting e{&corpus.postings, std::string(reinterpret_cast<char*>(prefix), n), record};
      const std::string& text = rows[r][f];
      // Starts again for each field but lives across its words, since each emitTermKeys call gets
      // its address.
      int termNumber = 0;
      for (size_t i = 0; i < text.size();) {
        while (i < text.size() && IsWordBreak(text[i])) ++i;
        size_t end = i;
        while (end < text.size() && !IsWordBreak(text[end])) ++end;
        // Breaks at the end of the text leave end equal to i, and no empty word is passed on.
        if (end > i) {
          rules->emitTermKeys(&TakeKey, &e, reinterpret_cast<const uint8_t*>(text.data() + i),
                              end - i, 0, 0, &termNumber);
        }
        i = end;
      }
    }
  }
  rules->release();
  // Sorting has to come first: std::unique drops only neighbouring duplicates, and AddPostings
  // needs equal terms side by side with their keys ascending.
  std::sort(corpus.postings.begin(), corpus.postings.end());
  corpus.postings.erase(std::unique(corpus.postings.begin(), corpus.postings.end()),
                        corpus.postings.end());
  corpus.records = static_cast<uint32_t>(rows.size() - 1);
  corpus.loaded = true;
  return corpus;
}

// A database file of its own on a temporary file, removed at once.
struct IndexFile {
  BlockFile file;
  // Declared after file because it is built from a reference to it.
  BlockFileTreeItems items{file};
  WordIndexFile index;
  IndexFile() {
    const char* folder = std::getenv("TMPDIR");
    file.path_ = std::string(folder != nullptr ? folder : "/tmp") + "/WordIndexBench." +
                 std::to_string(getpid()) + ".fil";
    file.osFile_ = OpenOsFileReadWrite(file.path_.c_str(), true);
    // The open descriptor keeps the file usable without its name, so nothing is left in the folder
    // even if the process aborts.
    unlink(file.path_.c_str());
    if (FormatNewFile(file, 5, 2) != kStatusOk) std::abort();
    index.items = &items;
    index.recordWidth = kRecordWidth;
    index.informationLoaded = true;
  }
  ~IndexFile() {
    CBDiscardFile(&file);
    (void)file.releaseOsFile();  // a scratch file: nothing to report to
  }
};

// Applies the postings whose record lies in [first, last), term by term.
Status AddPostings(WordIndexFile& index, const std::vector<Posting>& postings, uint32_t first,
                   uint32_t last, uint64_t* added) {
  TermIndexWriter writer(index);
  // Each pass handles one run of equal terms, from i up to end. The first posting always matches
  // itself, so end moves past i and the loop advances.
  for (size_t i = 0; i < postings.size();) {
    size_t end = i;
    bool begun = false;
    const std::string& term = postings[i].term;
    const auto* key = reinterpret_cast<const uint8_t*>(term.data());
    const auto keyLength = static_cast<uint32_t>(term.size());
    for (; end < postings.size() && postings[end].term == term; ++end) {
      const uint32_t record = postings[end].recordKey & 0xFFFFFF;
      // The run is sorted by ordinal before record, so records outside the range can stand between
      // ones inside it: ordinal 1 of record 50 comes before ordinal 2 of record 3. Hence the scan
      // goes on instead of stopping.
      if (record < first || record >= last) continue;
      // The term is begun only at its first record in range, so a term without any never reaches
      // the writer, and finishTerm is skipped for it too.
      if (!begun) {
        const Status st = writer.beginTerm(key, keyLength, kRecordKeyLength);
        if (st != kStatusOk) return st;
        begun = true;
      }
      uint8_t recordKey[kRecordKeyLength];
      // Takes the packed key apart again: 0x02000005 gives the ordinal byte 2, followed by record
      // 5 in three bytes.
      recordKey[0] = static_cast<uint8_t>(postings[end].recordKey >> 24);
      PutKeyNumber(kRecordWidth, recordKey + 1, record);
      const Status st = writer.addRecordKey(recordKey);
      if (st != kStatusOk) return st;
      ++*added;
    }
    if (begun) {
      const Status st = writer.finishTerm(key, keyLength);
      if (st != kStatusOk) return st;
    }
    i = end;
  }
  return kStatusOk;
}

// When this returns false the benchmark is already marked as skipped, and the caller has to return
// without entering its loop.
bool Ready(benchmark::State& state, const Corpus& corpus) {
  if (corpus.loaded) return true;
  state.SkipWithError("debian-packages.csv.gz not found in ../shared/data/ beside the source tree");
  return false;
}

// A new index: every term is appended to the term tree in order.
void BM_WordIndexAddAllTerms(benchmark::State& state) {
  const Corpus& corpus = LoadCorpus();
  if (!Ready(state, corpus)) return;
  uint64_t added = 0;
  for (auto _ : state) {
    IndexFile file;
    // The upper bound is exclusive and records count from 1, so records + 1 takes in the last one.
    if (AddPostings(file.index, corpus.postings, 0, corpus.records + 1, &added) != kStatusOk) {
      state.SkipWithError("adding terms failed");
      return;
    }
    benchmark::DoNotOptimize(file.index.root->termCount);
  }
  // added sums over all iterations, and kIsRate divides it by the measured time.
  state.counters["terms_per_second"] =
      benchmark::Counter(static_cast<double>(added), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WordIndexAddAllTerms)->Unit(benchmark::kMillisecond)->Iterations(3);

// An index holding the first half of the records gets the second half:
// every term is looked up and its record keys go into existing trees.
void BM_WordIndexAddToExisting(benchmark::State& state) {
  const Corpus& corpus = LoadCorpus();
  if (!Ready(state, corpus)) return;
  // With 63,712 records half is 31,856: the untimed pass adds records 1 to 31,855 and the timed
  // one 31,856 to 63,712.
  const uint32_t half = corpus.records / 2;
  uint64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that the file can be destroyed at a chosen point, while the timer is
    // paused.
    auto file = std::make_unique<IndexFile>();
    uint64_t ignored = 0;
    if (AddPostings(file->index, corpus.postings, 0, half, &ignored) != kStatusOk) {
      state.SkipWithError("adding terms failed");
      return;
    }
    state.ResumeTiming();
    if (AddPostings(file->index, corpus.postings, half, corpus.records + 1, &added) != kStatusOk) {
      state.SkipWithError("adding terms failed");
      return;
    }
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  state.counters["terms_per_second"] =
      benchmark::Counter(static_cast<double>(added), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WordIndexAddToExisting)->Unit(benchmark::kMillisecond)->Iterations(3);

// Looking a term up and reading the first record of its record tree.
void BM_WordIndexLookUpTerm(benchmark::State& state) {
  const Corpus& corpus = LoadCorpus();
  if (!Ready(state, corpus)) return;
  // Kept across calls, because the library may run this function several times while it settles on
  // an iteration count. The index is built once, outside the timed loop.
  static IndexFile* file = nullptr;
  static std::vector<std::string> terms;
  if (file == nullptr) {
    file = new IndexFile();
    uint64_t ignored = 0;
    if (AddPostings(file->index, corpus.postings, 0, corpus.records + 1, &ignored) != kStatusOk) {
      state.SkipWithError("adding terms failed");
      return;
    }
    for (const Posting& p : corpus.postings) {
      // The postings are sorted, so comparing with the last term kept is enough to collect each
      // term once.
      if (terms.empty() || terms.back() != p.term) terms.push_back(p.term);
    }
  }
  // A fixed seed makes every run look up the same sequence of terms.
  std::mt19937 rng(11);
  IndexCursor term(&file->items, kCursorBorrowed);
  // The data stored with a term is the address of its record tree, so it is as wide as a tree
  // address.
  term.dataLength_ = file->items.addressWidth();
  IndexCursor records(&file->items, kCursorBorrowed);
  records.keyLength_ = kRecordKeyLength;
  for (auto _ : state) {
    const std::string& t = terms[rng() % terms.size()];
    term.root_ = file->index.root->termRoot;
    const uint8_t* data = nullptr;
    if (term.seek(reinterpret_cast<const uint8_t*>(t.data()), static_cast<uint32_t>(t.size()),
                  CompareBytes, nullptr, nullptr, &data, nullptr) != kStatusOk) {
      state.SkipWithError("a term was not found");
      return;
    }
    // The second half of the lookup: the address just found becomes the root of the records
    // cursor. That cursor is reused for every term, so its level is reset along with the root
    // before stepping.
    records.root_ = UnpackTreeAddress(file->items.addressWidth(), data);
    records.level_ = -1;
    const uint8_t* first = nullptr;
    uint32_t length = 0;
    benchmark::DoNotOptimize(records.step(&first, &length, nullptr, nullptr, 1, nullptr));
  }
  state.counters["lookups_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["distinct_terms"] = static_cast<double>(terms.size());
}
BENCHMARK(BM_WordIndexLookUpTerm);

}  // namespace
