// The engine's word index against SQLite FTS5 and Xapian on the same
// records, in one run on one machine:
//
//   word_index_vs_fts5 [--data FILE.csv.gz] [--limit N] [--copies C] [--repeat R]
//                      [--p99-runs N] [--loads N] [--work FOLDER] [--hits FILE]
//                      [--only NAME,...] [--reuse 1] [--engine PROGRAM]
//
// With --copies the rows are taken C times over, the package name (the
// first column) of copy k from the second on ending in "-k" (so that every
// record names a package of its own), for the load's growth with size.
// Loads the records into a new database through the real engine over the
// shared-memory link (timed until the engine has applied the last pending
// index change and ended), into an FTS5 table in one transaction and into a
// Xapian database with one commit (both in this process, as a user's own
// program calls them), the first two `loads` times in turn (3 unless
// given; the medians count) and Xapian's once, runs one set of queries on
// all three (medians and 99th percentiles of `repeat` runs, 50 unless
// given, and then on to --p99-runs, 500 unless given, while a query's runs
// have taken less than a second: of 50 runs the 99th percentile is the
// slowest), reads the first 1,000 records whole from FTS5 and Xapian
// (records a second; the engine's own figure is the
// client's, `client-probe read-many`, which bench/run.sh sets beside them),
// and prints one line a figure, the last one `ratio load=… query=… size=…`
// (engine ÷ FTS5; the query figure is the median of the queries' ratios)
// with the same against Xapian. Exits 1 when a query of plain words finds
// different records in the engine and either peer (other than where a word
// stands joined into a compound, which their word rules split
// differently), or a step fails.
// With --hits the load positions the engine found are written to FILE, one
// line a query, so that two builds can be shown to find the same records.
// For profiling one query class: --only runs the named queries alone,
// --reuse 1 keeps the engine's database an earlier run left in the work
// folder (its load is not run or timed), and --engine registers another
// program (a wrapper that starts the engine under a profiler; it must
// register itself when given -regserver).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/ProbeLink.h"
#include "bench/EngineSearch.h"
#include "bench/Fts5Store.h"
#include "bench/WordIndexVsFts5Queries.h"
#include "bench/XapianStore.h"
#include "tools/engine-probe/CsvReader.h"
#include "tools/engine-probe/RecordLoader.h"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The nearest-rank 99th percentile.
double P99(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = (values.size() * 99 + 99) / 100;
  return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// How long a query's runs past repeat may take, the three stores' together.
constexpr double kP99Seconds = 1.0;

double Ratio(double engine, double fts5) { return fts5 > 0 ? engine / fts5 : 0; }

// The processor seconds (user and system) a process has used so far; -1
// when it has gone.
double ProcessSeconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // The fields after the parenthesised name: state is the 3rd, utime and
  // stime the 14th and 15th.
  const char* close = read ? std::strrchr(line, ')') : nullptr;
  unsigned long long user = 0, system = 0;
  if (close == nullptr ||
      std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2) {
    return -1;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits up to timeoutMs for the process to end, reading its processor
// time until then (the last reading lands in *seconds). It looks every
// millisecond: the load's time ends when the engine's does, and a coarser
// step adds half of it to every load on average.
bool WaitForEngineEnd(pid_t pid, int timeoutMs, double* seconds) {
  for (int waited = 0; waited < timeoutMs; ++waited) {
    const double now = ProcessSeconds(pid);
    if (now >= 0) *seconds = now;
    if (probe::WaitForProcessEnd(pid, 0)) return true;
    usleep(1000);
  }
  return false;
}

double OwnProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One CSV field as RFC 4180 quotes it.
void AppendQuoted(std::string* out, const std::string& field) {
  out->push_back('"');
  for (const char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

std::string CsvText(const std::vector<std::string>& header,
                    const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  auto line = [&text](const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text.push_back(',');
      AppendQuoted(&text, row[i]);
    }
    text += "\r\n";
  };
  line(header);
  for (const auto& row : rows) line(row);
  return text;
}

// Removes the files in the folder whose names start with prefix.
void RemoveFiles(const std::string& folder, const std::string& prefix) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) unlink((folder + "/" + name).c_str());
}

// Runs a load of this process, adding its wall and processor seconds to
// the lists when it succeeds.
template <typename Load>
bool TimeLoad(Load load, std::vector<double>* seconds, std::vector<double>* processorSeconds) {
  const Clock::time_point start = Clock::now();
  const double processorStart = OwnProcessorSeconds();
  if (!load()) return false;
  seconds->push_back(SecondsSince(start));
  processorSeconds->push_back(OwnProcessorSeconds() - processorStart);
  return true;
}

// The bytes of every file in the folder whose name starts with prefix.
uint64_t FolderBytes(const std::string& folder, const std::string& prefix) {
  uint64_t total = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat st;
    if (stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      total += static_cast<uint64_t>(st.st_size);
  }
  closedir(dir);
  return total;
}

bool Hello(probe::ProbeLink& link, uint16_t client) {
  std::vector<uint8_t> hello = wire::BuildHelloCommand(1, 77, "word_index_vs_fts5", 3200);
  wire::setClientId(hello, client);
  return link.sendMessage(hello) && wire::ParseHelloReply(link.receiveMessage()).has_value();
}

// True when a word of the query stands in the row joined to other text
// inside one space-separated word ("lib-perl", "library's", a path or an
// address): the engine keeps such a word whole where FTS5's unicode61 splits
// it, so the record is found by one of the two and not the other by design
// of their word rules.
bool JoinedInCompound(const std::vector<std::string>& row, const std::vector<std::string>& words) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  auto space = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (const std::string& field : row) {
    const std::string text = lower(field);
    for (const std::string& word : words) {
      const std::string w = lower(word);
      for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) {
        size_t begin = at, end = at + w.size();
        if ((begin > 0 && alnum(text[begin - 1])) || (end < text.size() && alnum(text[end])))
          continue;
        while (begin > 0 && !space(text[begin - 1])) --begin;
        while (end < text.size() && !space(text[end])) ++end;
        // The space-separated word without the punctuation at its ends.
        while (begin < end && !alnum(text[begin])) ++begin;
        while (end > begin && !alnum(text[end - 1])) --end;
        if (text.compare(begin, end - begin, w) != 0) return true;
      }
    }
  }
  return false;
}

struct Options {
  std::string data = NORVANE_DATA_FILE;
  size_t limit = 0;  // 0: every record
  unsigned copies = 1;
  int repeat = 50;
  int loads = 3;
  // Runs past repeat, until a query has this many or its runs have taken
  // kP99Seconds.
  int p99Runs = 500;
  std::string work;
  std::string hits;  // empty: not written
  std::string only;  // empty: every query; else names separated by commas
  bool reuse = false;
  std::string engine = NORVANE_ENGINE_PROGRAM;
};

bool Selected(const Options& options, const std::string& name) {
  if (options.only.empty()) return true;
  return ("," + options.only + ",").find("," + name + ",") != std::string::npos;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--data")
      options->data = value;
    else if (arg == "--limit")
      options->limit = std::strtoul(value, nullptr, 10);
    else if (arg == "--copies")
      options->copies = static_cast<unsigned>(std::max(1L, std::strtol(value, nullptr, 10)));
    else if (arg == "--repeat")
      options->repeat = std::max(1, std::atoi(value));
    else if (arg == "--loads")
      options->loads = std::max(1, std::atoi(value));
    else if (arg == "--p99-runs")
      options->p99Runs = std::max(0, std::atoi(value));
    else if (arg == "--work")
      options->work = value;
    else if (arg == "--hits")
      options->hits = value;
    else if (arg == "--only")
      options->only = value;
    else if (arg == "--reuse")
      options->reuse = std::atoi(value) != 0;
    else if (arg == "--engine")
      options->engine = value;
    else
      return false;
  }
  return true;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "word_index_vs_fts5: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(
        stderr,
        "usage: word_index_vs_fts5 [--data FILE.csv.gz] [--limit N] [--copies C] [--repeat R] "
        "[--p99-runs N] [--loads N] [--work FOLDER] [--hits FILE] [--only NAME,...] "
        "[--reuse 1] [--engine PROGRAM]\n");
    return 2;
  }
  if (options.work.empty()) {
    char pattern[] = "/tmp/word-index-vs-fts5-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return Fail("cannot make a work folder");
    options.work = pattern;
  }
  mkdir(options.work.c_str(), 0700);

  // The records, read once for both.
  probe::GzipInput input(options.data);
  if (!input.isOpen()) return Fail("cannot read " + options.data);
  std::istream in(&input);
  probe::CsvReader reader(in);
  std::vector<std::string> header;
  if (!reader.next(&header)) return Fail("no header row in " + options.data);
  std::vector<std::vector<std::string>> rows;
  for (std::vector<std::string> row;
       (options.limit == 0 || rows.size() < options.limit) && reader.next(&row);) {
    rows.push_back(row);
  }
  const size_t originals = rows.size();
  rows.reserve(originals * options.copies);
  for (unsigned copy = 2; copy <= options.copies; ++copy) {
    for (size_t i = 0; i < originals; ++i) {
      rows.push_back(rows[i]);
      if (!rows.back().empty()) rows.back()[0].append("-").append(std::to_string(copy));
    }
  }
  std::printf("records %zu fields %zu\n", rows.size(), header.size());

  // The engine: registered for this user, started through activation.
  if (std::system(("'" + options.engine + "' -regserver 2>/dev/null").c_str()) != 0)
    return Fail("cannot register the engine");
  CoInitialize(nullptr);
  const std::string database = options.work + "/cards";
  bench::Fts5Store fts5;
  const std::string fts5Path = options.work + "/fts5/cards.sqlite";
  mkdir((options.work + "/fts5").c_str(), 0700);
  bench::XapianStore xapian;
  const std::string xapianPath = options.work + "/xapian";
  // The engine's and FTS5's loads take turns, so that each meets the
  // machine as the other does; the medians of their times count.
  std::vector<double> engineLoads, engineCpus, fts5Loads, fts5Cpus, xapianLoads, xapianCpus;
  for (int round = 0; round < options.loads; ++round) {
    if (!options.reuse) {
      if (round > 0) RemoveFiles(options.work, "cards");
      std::istringstream csv(CsvText(header, rows));
      probe::ProbeLink link;
      if (FAILED(link.open()) || !Hello(link, 1)) return Fail("no link to the engine");
      const pid_t engine = link.enginePid();
      const Clock::time_point start = Clock::now();
      std::string error;
      const int64_t saved = probe::LoadCsv(link, database, csv, {}, &error);
      if (saved != static_cast<int64_t>(rows.size()))
        return Fail("engine load saved " + std::to_string(saved) + ": " + error);
      // The engine applies every pending index change and flushes its files
      // before it ends with its last link.
      link.close();
      double engineCpu = 0;
      if (!WaitForEngineEnd(engine, 600000, &engineCpu))
        return Fail("the engine did not end after the load");
      engineLoads.push_back(SecondsSince(start));
      engineCpus.push_back(engineCpu);
    }
    fts5.close();
    unlink(fts5Path.c_str());
    if (!TimeLoad([&] { return fts5.create(fts5Path, header) && fts5.load(rows); }, &fts5Loads,
                  &fts5Cpus))
      return Fail("FTS5 load: " + fts5.error());
    // Xapian's load takes some twenty times as long: once is enough.
    if (round + 1 < options.loads) continue;
    if (!TimeLoad([&] { return xapian.create(xapianPath, header) && xapian.load(rows); },
                  &xapianLoads, &xapianCpus))
      return Fail("Xapian load: " + xapian.error());
  }
  const double engineLoad = Median(engineLoads), engineCpu = Median(engineCpus);
  const double fts5Load = Median(fts5Loads), fts5Cpu = Median(fts5Cpus);
  const double xapianLoad = Median(xapianLoads), xapianCpu = Median(xapianCpus);
  // Processor seconds are less swayed by a busy machine than wall time.
  std::printf(
      "load engine_s=%.3f fts5_s=%.3f ratio=%.2f cpu engine_s=%.3f fts5_s=%.3f ratio=%.2f "
      "median of %d\n",
      engineLoad, fts5Load, Ratio(engineLoad, fts5Load), engineCpu, fts5Cpu,
      Ratio(engineCpu, fts5Cpu), options.loads);
  std::printf(
      "load engine_s=%.3f xapian_s=%.3f ratio=%.2f cpu engine_s=%.3f xapian_s=%.3f ratio=%.2f\n",
      engineLoad, xapianLoad, Ratio(engineLoad, xapianLoad), engineCpu, xapianCpu,
      Ratio(engineCpu, xapianCpu));

  // Records read whole, first to last: medians of three runs, once the
  // loads' writes are on disk (writing them back meanwhile slows the reads).
  sync();
  const uint32_t readCount = static_cast<uint32_t>(std::min<size_t>(rows.size(), 1000));
  std::vector<double> fts5Reads, xapianReads;
  for (int i = 0; i < 3 && readCount > 0; ++i) {
    uint64_t bytes = 0;
    Clock::time_point start = Clock::now();
    if (!fts5.read(1, readCount, &bytes)) return Fail("FTS5 read: " + fts5.error());
    fts5Reads.push_back(readCount / SecondsSince(start));
    start = Clock::now();
    if (!xapian.read(1, readCount, &bytes)) return Fail("Xapian read: " + xapian.error());
    xapianReads.push_back(readCount / SecondsSince(start));
  }
  std::printf("read records=%u fts5_per_s=%.0f xapian_per_s=%.0f\n", readCount, Median(fts5Reads),
              Median(xapianReads));

  // The queries, each run `repeat` times on both; medians compared.
  probe::ProbeLink link;
  if (FAILED(link.open()) || !Hello(link, 1)) return Fail("no second link to the engine");
  bench::EngineSearch engine(link);
  if (!engine.open(database))
    return Fail("the engine did not open the database: " + engine.error());
  bool agree = true;
  std::vector<double> queryRatios, xapianRatios;
  FILE* hits = options.hits.empty() ? nullptr : std::fopen(options.hits.c_str(), "w");
  if (!options.hits.empty() && hits == nullptr) return Fail("cannot write " + options.hits);
  for (const bench::ComparedQuery& query : bench::PackageListQueries()) {
    if (!Selected(options, query.name)) continue;
    std::vector<double> engineTimes, fts5Times, xapianTimes;
    std::vector<uint32_t> engineHits, fts5Hits, xapianHits;
    const Clock::time_point queryStart = Clock::now();
    for (int i = 0;
         i < options.repeat || (i < options.p99Runs && SecondsSince(queryStart) < kP99Seconds);
         ++i) {
      Clock::time_point start = Clock::now();
      if (!engine.search(query, &engineHits))
        return Fail("engine search " + query.name + ": " + engine.error());
      engineTimes.push_back(SecondsSince(start));
      start = Clock::now();
      if (!fts5.match(query.fts5, &fts5Hits))
        return Fail("FTS5 query " + query.name + ": " + fts5.error());
      fts5Times.push_back(SecondsSince(start));
      start = Clock::now();
      if (!xapian.match(query.xapian, &xapianHits))
        return Fail("Xapian query " + query.name + ": " + xapian.error());
      xapianTimes.push_back(SecondsSince(start));
    }
    const double e = Median(engineTimes), f = Median(fts5Times), x = Median(xapianTimes);
    // Records found by one only: explained when the word stands there
    // joined into a compound, else a real disagreement.
    auto verdictAgainst = [&](const std::vector<uint32_t>& peerHits) {
      std::vector<uint32_t> onlyOne;
      std::set_symmetric_difference(engineHits.begin(), engineHits.end(), peerHits.begin(),
                                    peerHits.end(), std::back_inserter(onlyOne));
      size_t unexplained = 0;
      for (const uint32_t position : onlyOne) {
        if (position == 0 || position > rows.size() ||
            !JoinedInCompound(rows[position - 1], query.terms))
          ++unexplained;
      }
      std::string verdict;
      if (!onlyOne.empty())
        verdict = " (" + std::to_string(onlyOne.size() - unexplained) + " differ by compound words";
      if (!onlyOne.empty() && query.mustAgree && unexplained > 0)
        verdict += ", " + std::to_string(unexplained) + " DIFFERENT";
      if (!onlyOne.empty() && !query.mustAgree)
        verdict += ", " + std::to_string(unexplained) + " by other word rules";
      if (!onlyOne.empty()) verdict += ")";
      if (query.mustAgree && unexplained > 0) agree = false;
      return verdict;
    };
    const std::string fts5Verdict = verdictAgainst(fts5Hits);
    const std::string xapianVerdict = verdictAgainst(xapianHits);
    std::printf("query %s engine_ms=%.3f fts5_ms=%.3f ratio=%.2f hits engine=%zu fts5=%zu%s\n",
                query.name.c_str(), e * 1000, f * 1000, Ratio(e, f), engineHits.size(),
                fts5Hits.size(), fts5Verdict.c_str());
    std::printf("query %s engine_ms=%.3f xapian_ms=%.3f ratio=%.2f hits engine=%zu xapian=%zu%s\n",
                query.name.c_str(), e * 1000, x * 1000, Ratio(e, x), engineHits.size(),
                xapianHits.size(), xapianVerdict.c_str());
    const double ep = P99(engineTimes), fp = P99(fts5Times), xp = P99(xapianTimes);
    std::printf(
        "p99 %s engine_ms=%.3f fts5_ms=%.3f ratio=%.2f xapian_ms=%.3f ratio=%.2f of %d runs\n",
        query.name.c_str(), ep * 1000, fp * 1000, Ratio(ep, fp), xp * 1000, Ratio(ep, xp),
        static_cast<int>(engineTimes.size()));
    if (hits != nullptr) {
      std::fprintf(hits, "%s", query.name.c_str());
      for (const uint32_t position : engineHits) std::fprintf(hits, " %u", position);
      std::fprintf(hits, "\n");
    }
    queryRatios.push_back(Ratio(e, f));
    xapianRatios.push_back(Ratio(e, x));
  }
  if (hits != nullptr) std::fclose(hits);
  const pid_t enginePid = link.enginePid();
  link.close();
  probe::WaitForProcessEnd(enginePid, 60000);
  fts5.close();
  xapian.close();

  const uint64_t engineBytes = FolderBytes(options.work, "cards");
  const uint64_t fts5Bytes = FolderBytes(options.work + "/fts5", "cards");
  std::printf("size engine_bytes=%llu fts5_bytes=%llu ratio=%.2f\n",
              static_cast<unsigned long long>(engineBytes),
              static_cast<unsigned long long>(fts5Bytes),
              Ratio(static_cast<double>(engineBytes), static_cast<double>(fts5Bytes)));
  const uint64_t xapianBytes = FolderBytes(xapianPath, "");
  std::printf("size engine_bytes=%llu xapian_bytes=%llu ratio=%.2f\n",
              static_cast<unsigned long long>(engineBytes),
              static_cast<unsigned long long>(xapianBytes),
              Ratio(static_cast<double>(engineBytes), static_cast<double>(xapianBytes)));
  std::printf("ratio xapian load=%.2f query=%.2f size=%.2f\n", Ratio(engineLoad, xapianLoad),
              Median(xapianRatios),
              Ratio(static_cast<double>(engineBytes), static_cast<double>(xapianBytes)));
  std::printf("ratio load=%.2f query=%.2f size=%.2f\n", Ratio(engineLoad, fts5Load),
              Median(queryRatios),
              Ratio(static_cast<double>(engineBytes), static_cast<double>(fts5Bytes)));
  CoUninitialize();
  return agree ? 0 : 1;
}
