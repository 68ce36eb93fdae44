// Record ordering: the 63,712 records of the Debian package list
// (../shared/data/debian-packages.csv.gz beside the repository), their
// package name and section written and indexed in a database, ordered by
// one field (section, ties by record) and by two (section, then package)
// from the word index; and SQLite's ORDER BY over the same two columns of a
// table without an index on them, as the comparison. Counters report
// records ordered per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <istream>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordOrdering.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/SequenceBuilder.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "tools/engine-probe/CsvReader.h"
#include "tools/engine-probe/SampleDatabase.h"

namespace {

using namespace norvane;

// Times ordering the same rows through the engine's index and through SQLite. The first benchmark
// that needs the rows loads them once, keeps the raw cells for SQLite and writes their words to a
// sample database that stays open for the run. The index side calls BuildSequenceStep directly or
// goes through a SequenceBuilder, and either is called again while it reports kStatusSliceUsedUp.
// If the corpus cannot be loaded, benchmarks are marked skipped.
constexpr uint16_t kPackageField = 1;
constexpr uint16_t kSectionField = 2;
constexpr size_t kPackageColumn = 0;
constexpr size_t kSectionColumn = 2;

std::string DataPath() {
  // Looks one level above the source directory, then two, and takes the first readable file; an
  // empty result tells LoadCorpus that there is no data.
  for (const char* relative : {"/../shared/data/", "/../../shared/data/"}) {
    const std::string path = std::string(NORVANE_SOURCE_DIR) + relative + "debian-packages.csv.gz";
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return std::string();
}

// One word of a cell as the sample writer takes it (words split by single
// spaces; an empty cell leaves the field out).
std::string Words(const std::string& cell) {
  std::string out;
  for (const char c : cell) {
    // A run of spaces and tabs becomes one space, a leading run is dropped because out is still
    // empty, and a trailing space is popped at the end: "  a \t b " gives "a b".
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// packages and sections run in parallel: entry i of both comes from the same row. loaded turns
// true only after the last step, so file or live may be set while it is still false.
struct Corpus {
  std::vector<std::string> packages;
  std::vector<std::string> sections;
  std::string base;
  DataFile* file = nullptr;
  RecordBitmap* live = nullptr;
  uint32_t count = 0;
  bool loaded = false;
};

Corpus& LoadCorpus() {
  static Corpus corpus;
  static bool tried = false;
  if (tried) return corpus;
  // Set before the work starts, so a failed load is not tried again by each later benchmark.
  tried = true;
  const std::string path = DataPath();
  if (path.empty()) return corpus;
  probe::GzipInput input(path);
  if (!input.isOpen()) return corpus;
  std::istream in(&input);
  probe::CsvReader reader(in);
  std::vector<std::string> row;
  reader.next(&row);  // the header
  std::vector<probe::SampleRecord> records;
  while (reader.next(&row)) {
    // A short row is skipped before anything is pushed, which keeps both columns and the records
    // aligned.
    if (row.size() <= kSectionColumn) continue;
    corpus.packages.push_back(row[kPackageColumn]);
    corpus.sections.push_back(row[kSectionColumn]);
    probe::SampleRecord record;
    const std::string package = Words(row[kPackageColumn]);
    const std::string section = Words(row[kSectionColumn]);
    if (!package.empty()) record.push_back({kPackageField, package});
    if (!section.empty()) record.push_back({kSectionField, section});
    records.push_back(std::move(record));
  }
  const char* folder = std::getenv("TMPDIR");
  // The process id keeps the files of concurrent runs apart.
  corpus.base = std::string(folder != nullptr ? folder : "/tmp") + "/RecordOrderingBench." +
                std::to_string(getpid());
  std::vector<uint32_t> numbers;
  if (probe::WriteSampleDatabase(corpus.base, records, 3, &numbers) != kStatusOk) return corpus;
  if (OpenDataFile(&corpus.file, (corpus.base + ".fil").c_str(), kRoleDatabase, 0, nullptr, 0,
                   nullptr, nullptr, kStatusOk) != kStatusOk) {
    return corpus;
  }
  // The open file keeps its data; the names go at once.
  unlink((corpus.base + ".fil").c_str());
  unlink((corpus.base + ".fmt").c_str());
  corpus.live = RecordBitmap::create();
  if (BasesetLoad(&corpus.file->baseset_, corpus.live) != kStatusOk) return corpus;
  // Counted from the database rather than from the rows read; OrderByIndex sizes its output by it.
  corpus.count = RecordBitmap::countUpTo(corpus.live, RecordBitmap::kNoRecord);
  corpus.loaded = true;
  return corpus;
}

// The loaded corpus, or null after marking the benchmark skipped.
Corpus* CorpusFor(benchmark::State& state) {
  Corpus& c = LoadCorpus();
  if (c.loaded) return &c;
  state.SkipWithError("no data set");
  return nullptr;
}

void CountRecords(benchmark::State& state, uint32_t perIteration) {
  // kIsRate divides the total by the measured time: 10 iterations over 63,712 records in 2 seconds
  // report 318,560 a second.
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(perIteration) * state.iterations(), benchmark::Counter::kIsRate);
}

void OrderByIndex(benchmark::State& state, uint16_t field) {
  Corpus* corpus = CorpusFor(state);
  if (corpus == nullptr) return;
  Corpus& c = *corpus;
  SelectionOwner owner;
  owner.file_ = c.file;
  // Room for one record number per live record at the file's own width: 63,712 records at 3 bytes
  // would need 191,136.
  std::vector<uint8_t> out(size_t{c.count} * c.file->header_.values.recordNumberWidth);
  RecordBitmap* scratch = RecordBitmap::create();
  for (auto _ : state) {
    // A fresh request makes each iteration order from the beginning; only the buffers are reused.
    SequenceRequest request;
    request.file = c.file;
    request.owner = &owner;
    request.records = c.live;
    request.scratch = scratch;
    request.field = field;
    request.output = out.data();
    request.outputBytes = static_cast<uint32_t>(out.size());
    Status status;
    // The request carries the progress between slices, so the same one is passed until another
    // status comes back.
    while ((status = BuildSequenceStep(&request)) == kStatusSliceUsedUp) {
    }
    // An ordering that leaves out live records, such as those without the field, counts as failed
    // too.
    if (status != kStatusOk || request.written != c.count) state.SkipWithError("ordering failed");
    benchmark::DoNotOptimize(out.data());
  }
  RecordBitmap::release(scratch);
  CountRecords(state, c.count);
}

void BuildSequence(benchmark::State& state, std::vector<uint16_t> keys) {
  Corpus* corpus = CorpusFor(state);
  if (corpus == nullptr) return;
  Corpus& c = *corpus;
  SelectionOwner owner;
  owner.file_ = c.file;
  for (auto _ : state) {
    // Built inside the loop, so creating the builder and setting its fields are part of the
    // measured time.
    SequenceBuilder builder(&owner);
    if (builder.setSortFields(static_cast<uint32_t>(keys.size()), keys.data()) != kStatusOk) {
      state.SkipWithError("the sort fields were refused");
      return;
    }
    Status status;
    while ((status = builder.run()) == kStatusSliceUsedUp) {
    }
    if (status != kStatusOk) state.SkipWithError("build failed");
  }
  CountRecords(state, c.count);
}

// The same columns in SQLite, in memory, without an index on them.
sqlite3* SqliteCorpus() {
  static sqlite3* db = nullptr;
  static bool tried = false;
  if (tried) return db;
  tried = true;
  const Corpus& c = LoadCorpus();
  if (!c.loaded || sqlite3_open(":memory:", &db) != SQLITE_OK) return nullptr;
  sqlite3_exec(db, "CREATE TABLE cards(id INTEGER PRIMARY KEY, package TEXT, section TEXT)",
               nullptr, nullptr, nullptr);
  // One transaction around all inserts; otherwise each would commit by itself.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO cards(package, section) VALUES(?, ?)", -1, &insert, nullptr);
  for (size_t i = 0; i < c.packages.size(); ++i) {
    // SQLITE_STATIC lets SQLite read the strings in place, which holds because the corpus is
    // static and its columns do not change after loading.
    sqlite3_bind_text(insert, 1, c.packages[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, c.sections[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

void SqliteOrderBy(benchmark::State& state, const char* sql) {
  sqlite3* db = SqliteCorpus();
  if (db == nullptr) {
    state.SkipWithError("no data set");
    return;
  }
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
  // Adds up over all iterations, so the rate below needs no multiplication by the iteration count.
  int64_t rows = 0;
  for (auto _ : state) {
    // Stepping through every row makes SQLite finish the whole ordering; the reset then lets the
    // same prepared statement run again.
    while (sqlite3_step(query) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(query, 0));
      ++rows;
    }
    sqlite3_reset(query);
  }
  sqlite3_finalize(query);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_IndexOrderOneField(benchmark::State& state) { OrderByIndex(state, kSectionField); }
void BM_SequenceBuilderOneField(benchmark::State& state) { BuildSequence(state, {kSectionField}); }
void BM_SequenceBuilderTwoFields(benchmark::State& state) {
  BuildSequence(state, {kSectionField, kPackageField});
}
void BM_SqliteOrderByOneField(benchmark::State& state) {
  SqliteOrderBy(state, "SELECT id FROM cards ORDER BY section, id");
}
void BM_SqliteOrderByTwoFields(benchmark::State& state) {
  // The closing id gives rows with equal section and package one definite order.
  SqliteOrderBy(state, "SELECT id FROM cards ORDER BY section, package, id");
}

BENCHMARK(BM_IndexOrderOneField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceBuilderOneField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceBuilderTwoFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOrderByOneField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOrderByTwoFields)->Unit(benchmark::kMillisecond);

}  // namespace
