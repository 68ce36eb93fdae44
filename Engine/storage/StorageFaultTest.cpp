// The storage under write faults: every operation that writes is run with
// the Nth write failing, for N = 1, 2, ... until the operation completes
// without meeting the fault. Each failure must be reported with the write
// status of the fault (5 for a failing write, 6 for a full disk or a short
// write), and a reopened database must hold the change whole or not at
// all, or show itself marked in use (the warning that asks for a rebuild).

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordTestBytes.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/WordIndexTestSupport.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotItems.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::Filled;
using testing_support::OpenPlain;
using testing_support::RecordFields;

void quietLog(uint32_t, uint32_t, const char*, va_list) {}

// What a reopened database shows of the change.
enum class Outcome { kBefore, kAfter, kDamaged };

const char* outcomeName(Outcome o) {
  return o == Outcome::kBefore ? "before" : o == Outcome::kAfter ? "after" : "damaged";
}

constexpr uint32_t kRecordSlot = 10;
constexpr uint16_t kTermField = 3;
// An extended text larger than the page cache, so that sectors are written
// back to the file while the record is being written, not only at the flush.
constexpr size_t kLongText = 150000;

std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> out{2};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// The bytes of a field of the record at slot; empty when absent or unreadable.
std::vector<uint8_t> RecordField(DataFile* file, uint32_t slot, uint16_t field, Status* status) {
  DbRecord* r = RecordOpen(file, static_cast<int32_t>(slot));
  std::vector<uint8_t> bytes;
  *status = RecordReadHeader(r);
  RecordFieldRef ref;
  if (*status == kStatusOk && RecordGetField(r, field, &ref)) {
    bytes.resize(ref.length);
    *status = MemHandleReadWrite(ref.handle, ref.offset, bytes.data(), ref.length, 1);
  }
  RecordRelease(r);
  return bytes;
}

// One database operation that writes, with what a reopened file shows of it.
struct Operation {
  const char* name;
  // Makes the database the operation starts from (no fault), closed.
  std::function<void(const std::string& path)> prepare;
  // Runs the operation on the open file and flushes it; the first failure.
  // For a creation, file is null and the operation opens the path itself.
  std::function<Status(DataFile** file, const std::string& path, FmtFile* format)> run;
  // What the reopened database holds.
  std::function<Outcome(const std::string& path)> inspect;
  bool createsFile = false;
  // Every stride-th write is failed (an operation of hundreds of sector
  // writes would otherwise take minutes).
  int stride = 1;
};

class StorageFaultTest : public ::testing::TestWithParam<int> {
 public:
  static void SetUpTestSuite() { SetEngineLogSink(&quietLog); }
  static void TearDownTestSuite() { SetEngineLogSink(nullptr); }
  void SetUp() override {
    // Cache protection is not what is tested, and makes every store cost
    // two system calls.
    PageCache::setMemoryProtection(false);
    format_.definitions_.fieldCount = 64;
    format_.definitions_.attributes.assign(64, format_file_blob::kAttributeExists | 3);
    format_.rules_ = TermRules::builtIn(3);
  }
  void TearDown() override {
    format_.rules_->release();
    SetRecordBasesetFinder({});
  }

  // A database with a record at slot 10 whose field 1 is "old".
  static void withRecord(const std::string& path) {
    ASSERT_EQ(CreateDatabase(path, 1, 4), kStatusOk);
    DataFile* f = nullptr;
    ASSERT_EQ(OpenPlain(&f, path), kStatusOk);
    ASSERT_EQ(EnsureSlotEntries(*f, kRecordSlot), kStatusOk);
    std::vector<uint8_t> item = testing_support::ExtendedRecord({{1, Text("old")}});
    MemHandle h;
    MemHandleInit(&h);
    DiskAddress a;
    ASSERT_EQ(MemHandleCreate(&h, f, static_cast<uint32_t>(item.size()), &a), kStatusOk);
    ASSERT_EQ(MemHandleReadWrite(&h, 0, item.data(), static_cast<uint32_t>(item.size()), 0),
              kStatusOk);
    ASSERT_EQ(SetSlotAddress(*f, kRecordSlot, a.offsetByte, a.sector, true), kStatusOk);
    ASSERT_EQ(f->baseset_.ensureLoaded(), kStatusOk);
    ASSERT_EQ(DataFile::flush(f), kStatusOk);
    DataFile::release(f);
  }

  static Status writeRecord(DataFile* f, FmtFile* format, const RecordFields& edits) {
    DbRecord* r = RecordOpen(f, kRecordSlot);
    Status status = RecordReadHeader(r);
    if (status == kStatusOk && !ExpandRecordHeader(r)) status = kStatusOutOfMemory;
    for (const auto& [field, bytes] : edits) {
      if (status == kStatusOk) r->edits_->push_back({field, bytes});
    }
    if (status == kStatusOk) status = WriteRecord(r, 0, format, false);
    RecordRelease(r);
    return status;
  }

  static Outcome recordOutcome(const std::string& path, bool longText) {
    DataFile* f = nullptr;
    if (OpenPlain(&f, path) != kStatusOk) return Outcome::kDamaged;
    Status status = kStatusOk;
    const std::vector<uint8_t> field1 = RecordField(f, kRecordSlot, 1, &status);
    Outcome outcome = Outcome::kDamaged;
    if (status == kStatusOk && field1 == Text("old")) outcome = Outcome::kBefore;
    if (status == kStatusOk && field1 == Text("new")) {
      outcome = Outcome::kAfter;
      if (longText && RecordField(f, kRecordSlot, 0, &status) != Filled(kLongText, 'a')) {
        outcome = Outcome::kDamaged;
      }
    }
    DataFile::release(f);
    return outcome;
  }

  static std::vector<Operation> operations() {
    std::vector<Operation> ops;
    for (bool longText : {false, true}) {
      ops.push_back({longText ? "record write with a long extended text" : "record write",
                     withRecord,
                     [longText](DataFile** file, const std::string&, FmtFile* format) {
                       DataFile* f = *file;
                       RecordFields edits{{1, Text("new")}};
                       if (longText) edits[0] = Filled(kLongText, 'a');
                       Status status = writeRecord(f, format, edits);
                       return status != kStatusOk ? status : DataFile::flush(f);
                     },
                     [longText](const std::string& path) { return recordOutcome(path, longText); },
                     false, longText ? 53 : 1});
    }
    ops.push_back({"record deletion", withRecord,
                   [](DataFile** file, const std::string&, FmtFile*) {
                     DataFile* f = *file;
                     SetRecordBasesetFinder([](DataFile& file) { return &file.baseset_; });
                     DbRecord* r = RecordOpen(f, kRecordSlot);
                     Status status = MarkRecordDeleted(nullptr, r, kDeleteRecord);
                     RecordRelease(r);
                     SetRecordBasesetFinder({});
                     return status != kStatusOk ? status : DataFile::flush(f);
                   },
                   [](const std::string& path) {
                     DataFile* f = nullptr;
                     if (OpenPlain(&f, path) != kStatusOk) return Outcome::kDamaged;
                     Status status = kStatusOk;
                     const std::vector<uint8_t> field1 = RecordField(f, kRecordSlot, 1, &status);
                     const bool loaded = f->baseset_.ensureLoaded() == kStatusOk;
                     const uint32_t live = f->baseset_.liveCount();
                     DataFile::release(f);
                     if (loaded && status == kStatusOk && field1 == Text("old") && live == 1)
                       return Outcome::kBefore;
                     if (loaded && status == kStatusSlotFree && live == 0) return Outcome::kAfter;
                     return Outcome::kDamaged;
                   }});
    ops.push_back(
        {"applying pending index changes",
         [](const std::string& path) { ASSERT_EQ(CreateDatabase(path, 1, 4), kStatusOk); },
         [](DataFile** file, const std::string&, FmtFile*) {
           DataFile* f = *file;
           PendingIndexChanges* changes = PendingIndexChanges::of(f);
           const int width = f->header_.values.recordNumberWidth;
           for (uint32_t record = 10; record < 400; ++record) {
             const testing_support::Bytes key =
                 testing_support::TermKey(kTermField, "w" + std::to_string(record));
             const testing_support::Bytes d = testing_support::RecordKey(1, record, width);
             if (AddPendingChange(changes, key.data(), static_cast<uint32_t>(key.size()), d.data(),
                                  static_cast<uint32_t>(d.size()), kChangeAdd) != 1) {
               return kStatusOutOfMemory;
             }
           }
           ApplyAllPendingChanges();
           // The application flushes the file itself; what it could
           // not write is still pending, and a second flush says why.
           Status status = DataFile::flush(f);
           return status == kStatusNothingToDo ? kStatusOk : status;
         },
         [](const std::string& path) {
           DataFile* f = nullptr;
           if (OpenPlain(&f, path) != kStatusOk) return Outcome::kDamaged;
           int found = 0;
           {
             DataFileWordIndex bound(f);
             if (bound.attach() == kStatusOk) {
               for (uint32_t record = 10; record < 400; ++record) {
                 const std::string term = "w" + std::to_string(record);
                 if (FieldTermExists(bound.index(), kTermField,
                                     reinterpret_cast<const uint8_t*>(term.data()),
                                     static_cast<uint32_t>(term.size())) == kStatusOk) {
                   ++found;
                 }
               }
             }
           }
           DataFile::release(f);
           return found == 0     ? Outcome::kBefore
                  : found == 390 ? Outcome::kAfter
                                 : Outcome::kDamaged;
         }});
    ops.push_back({"database creation", [](const std::string&) {},
                   [](DataFile** file, const std::string& path, FmtFile*) {
                     Status status = OpenDataFile(file, path.c_str(), kRoleDatabase,
                                                  kOpenCreate | (1u << kOpenLayoutShift), nullptr,
                                                  0, nullptr, nullptr, kStatusOk);
                     if (status != kStatusOk) return status;
                     (*file)->deleteOnClose_ = false;
                     return DataFile::flush(*file);
                   },
                   [](const std::string& path) {
                     DataFile* f = nullptr;
                     // A database whose first sectors never reached the file
                     // is refused (or, when nothing at all was written,
                     // created afresh by this opening).
                     const Status status = OpenPlain(&f, path);
                     if (status != kStatusOk) return Outcome::kBefore;
                     const bool created = (f->fileFlags_ & kFileCreatedByOpening) != 0;
                     const Status header = LoadHeaderAndLayout(*f);
                     DiskAddress a;
                     const Status slots = GetSlotAddress(*f, kSlotNamedItemsFromV4 - 1, &a, true);
                     DataFile::release(f);
                     if (created) return Outcome::kBefore;
                     return header == kStatusOk &&
                                    (slots == kStatusOk || slots == kStatusSlotBeyondRange)
                                ? Outcome::kAfter
                                : Outcome::kDamaged;
                   },
                   true});
    ops.push_back(
        {"flush of new items",
         [](const std::string& path) { ASSERT_EQ(CreateDatabase(path, 1, 4), kStatusOk); },
         [](DataFile** file, const std::string&, FmtFile*) {
           DataFile* f = *file;
           for (int i = 0; i < 40; ++i) {
             uint32_t slot = 0;
             const std::vector<uint8_t> item = Filled(200, static_cast<uint8_t>(i));
             Status status =
                 CreateSlotItem(*f, &slot, item.data(), static_cast<uint32_t>(item.size()));
             if (status != kStatusOk) return status;
           }
           return DataFile::flush(f);
         },
         [](const std::string& path) {
           DataFile* f = nullptr;
           if (OpenPlain(&f, path) != kStatusOk) return Outcome::kDamaged;
           int whole = 0;
           bool damaged = false;
           for (uint32_t slot = FirstRecordSlot(4); slot < FirstRecordSlot(4) + 40; ++slot) {
             uint8_t* data = nullptr;
             uint32_t length = 0;
             const Status status = ReadSlotItem(*f, slot, &data, &length);
             if (status == kStatusOk && length == 200 &&
                 std::vector<uint8_t>(data, data + length) ==
                     Filled(200, static_cast<uint8_t>(slot - FirstRecordSlot(4)))) {
               ++whole;
             } else if (status != kStatusSlotBeyondRange && !(status == kStatusOk && length == 0)) {
               damaged = true;
             }
           }
           DataFile::release(f);
           if (damaged) return Outcome::kDamaged;
           return whole == 0 ? Outcome::kBefore : whole == 40 ? Outcome::kAfter : Outcome::kDamaged;
         }});
    return ops;
  }

  // True when the reopened file warns that it was in use (needs a rebuild).
  static bool markedInUse(const std::string& path) {
    DataFile* f = nullptr;
    if (OpenPlain(&f, path) != kStatusOk) return false;
    const bool marked = (DataFile::warningBits(f) & kWarningWasInUse) != 0;
    DataFile::release(f);
    return marked;
  }

  FmtFile format_;
};

struct FaultKind {
  const char* name;
  int error;
  int64_t shortBytes;
  Status expected;
};

const FaultKind kFaults[] = {
    {"failing write", EIO, -1, kStatusWriteFailure},
    {"disk full", ENOSPC, -1, kStatusDiskFull},
    {"short write", ENOSPC, 100, kStatusDiskFull},
};

// The disk stays faulty until the file is closed, as when the engine ends
// on a failing disk: what reached the file must still make sense.
TEST_P(StorageFaultTest, EveryFailedWriteIsReportedAndLeavesTheChangeWholeAbsentOrMarked) {
  const Operation op = operations()[static_cast<size_t>(GetParam())];
  for (const FaultKind& fault : kFaults) {
    bool completed = false;
    for (int n = 1; n <= 2000 && !completed; n += op.stride) {
      SCOPED_TRACE(std::string(op.name) + ", " + fault.name + " at write " + std::to_string(n));
      const std::string path = testing_env::makeTempFolder() + "/f.fil";
      op.prepare(path);
      DataFile* f = nullptr;
      if (!op.createsFile) {
        ASSERT_EQ(OpenPlain(&f, path), kStatusOk);
      }
      Status status = kStatusOk;
      int operationWrites = 0;
      int allWrites = 0;
      {
        ScopedWriteFault scoped(n, fault.error, fault.shortBytes);
        status = op.run(&f, path, &format_);
        operationWrites = scoped.writesSeen();
        DataFile::release(f);
        allWrites = scoped.writesSeen();
      }
      completed = allWrites < n;
      const Outcome outcome = op.inspect(path);
      if (operationWrites < n) {
        // Only the close met the fault: everything had been flushed.
        EXPECT_EQ(status, kStatusOk);
        EXPECT_EQ(outcome, Outcome::kAfter) << outcomeName(outcome);
        continue;
      }
      // A file that falls idle clears its in-use mark with a write of its
      // own; when only that write fails, the change is whole and the file
      // merely stays marked.
      if (status == kStatusOk && outcome == Outcome::kAfter && markedInUse(path)) continue;
      EXPECT_EQ(status, fault.expected);
      if (outcome == Outcome::kDamaged) {
        EXPECT_TRUE(markedInUse(path)) << "changed in part and not marked in use";
      }
    }
    EXPECT_TRUE(completed) << op.name << ", " << fault.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, StorageFaultTest,
    ::testing::Range(0, static_cast<int>(StorageFaultTest::operations().size())),
    [](const ::testing::TestParamInfo<int>& info) {
      std::string name;
      for (char c :
           std::string(StorageFaultTest::operations()[static_cast<size_t>(info.param)].name)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
          name += c;
        else
          name += '_';
      }
      return name;
    });

}  // namespace
}  // namespace norvane
