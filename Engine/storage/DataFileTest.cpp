/*
 * Tests opening, sharing, flushing, enciphering and replacing data files by driving the engine on
 * real files in a temporary folder, then looking at the object, the list of open files and the raw
 * bytes on disk. Most tests build a closed database, open it, act on it and release it once for
 * every successful opening, because open files are shared through one list and a forgotten release
 * would leave its entry for the next test. The last test swaps the engine's write function for a
 * recording one and puts the old one back before it checks anything.
 */
#include "Engine/storage/DataFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotItems.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::FileBytes;
using testing_support::OpenPlain;
using testing_support::WriteFileBytes;

// GoogleTest builds a new fixture object for every test, so makeTempFolder runs again each time
// and the tests can reuse short names such as a.fil.
class DataFileTest : public ::testing::Test {
 protected:
  std::string folder_ = testing_env::makeTempFolder();
  std::string path(const char* name) const { return folder_ + "/" + name; }
};

// Identity goes by the file and not by the spelling of its path: the way through sub/.. and the
// symbolic link both lead to the object of the first opening. Each opening adds one use, so three
// releases are needed, and the file leaves the open list only with the last of them.
TEST_F(DataFileTest, SamePathTwiceGivesOneObjectWithTwoUses) {
  const std::string a = path("a.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  ASSERT_EQ(symlink(a.c_str(), path("link.fil").c_str()), 0);
  ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);

  DataFile* first = nullptr;
  DataFile* second = nullptr;
  DataFile* third = nullptr;
  ASSERT_EQ(OpenPlain(&first, a), kStatusOk);
  ASSERT_EQ(OpenPlain(&second, path("sub/../a.fil")), kStatusOk);
  ASSERT_EQ(OpenPlain(&third, path("link.fil")), kStatusOk);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
  EXPECT_EQ(first->useCount_, 3u);
  DataFile::release(third);
  DataFile::release(second);
  EXPECT_EQ(first->useCount_, 1u);
  EXPECT_EQ(OpenFileListHead(), first);
  DataFile::release(first);
  EXPECT_EQ(OpenFileListHead(), nullptr);
}

// Needs a file system that tells upper and lower case apart, since otherwise both names reach one
// file.
TEST_F(DataFileTest, NamesDifferingInCaseAreTwoFiles) {
  ASSERT_EQ(CreateDatabase(path("a.fil")), kStatusOk);
  ASSERT_EQ(CreateDatabase(path("A.fil")), kStatusOk);
  DataFile* lower = nullptr;
  DataFile* upper = nullptr;
  ASSERT_EQ(OpenPlain(&lower, path("a.fil")), kStatusOk);
  ASSERT_EQ(OpenPlain(&upper, path("A.fil")), kStatusOk);
  EXPECT_NE(lower, upper);
  EXPECT_EQ(lower->useCount_, 1u);
  EXPECT_EQ(upper->useCount_, 1u);
  EXPECT_EQ(OpenFileListHead(), upper);  // newest first
  EXPECT_EQ(upper->next_, lower);
  EXPECT_NE(lower->openNumber_, upper->openNumber_);
  DataFile::release(upper);
  DataFile::release(lower);
}

TEST_F(DataFileTest, CreationWhenMissingAcceptsAnExistingFileAndExclusiveGives39) {
  const std::string a = path("a.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  const std::vector<uint8_t> before = FileBytes(a);
  ASSERT_FALSE(before.empty());

  DataFile* f = nullptr;
  EXPECT_EQ(OpenDataFile(&f, a.c_str(), kRoleDatabase, kOpenCreate | kOpenExclusive, nullptr, 0,
                         nullptr, nullptr, kStatusOk),
            kStatusExistsExclusive);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(OpenFileListHead(), nullptr);
  EXPECT_EQ(FileBytes(a), before);

  ASSERT_EQ(OpenDataFile(&f, a.c_str(), kRoleDatabase, kOpenCreate, nullptr, 0, nullptr, nullptr,
                         kStatusOk),
            kStatusOk);
  // The file was there before this opening, so the opening must not claim it: with deleteOnClose_
  // set, the release below would remove a file that already held data.
  EXPECT_FALSE(f->fileFlags_ & kFileCreatedByOpening);
  EXPECT_FALSE(f->deleteOnClose_);
  DataFile::release(f);
  EXPECT_EQ(FileBytes(a), before);
}

TEST_F(DataFileTest, MissingFileIsNotFoundOrMissingResultOrCreated) {
  const std::string a = path("new.fil");
  DataFile* f = nullptr;
  EXPECT_EQ(OpenPlain(&f, a), kStatusFileNotFound);
  // With kOpenCreate the last argument decides what a missing file gives: kStatusOk lets the
  // creation go ahead, while another status, here kStatusAbsent, is handed back and no file is
  // made.
  EXPECT_EQ(OpenDataFile(&f, a.c_str(), kRoleDatabase, kOpenCreate, nullptr, 0, nullptr, nullptr,
                         kStatusAbsent),
            kStatusAbsent);
  EXPECT_NE(access(a.c_str(), F_OK), 0);

  // The wanted layout travels inside the open flags: 2 shifted by kOpenLayoutShift asks for layout
  // 2, which the new header must then show.
  ASSERT_EQ(OpenDataFile(&f, a.c_str(), kRoleDatabase, kOpenCreate | (2u << kOpenLayoutShift),
                         nullptr, 0, nullptr, nullptr, kStatusOk),
            kStatusOk);
  EXPECT_TRUE(f->fileFlags_ & kFileCreatedByOpening);
  // A file made by its opening starts out marked for deletion. Whoever wants to keep it has to
  // clear deleteOnClose_ before the last release, as CreateDatabase does.
  EXPECT_TRUE(f->deleteOnClose_);
  EXPECT_EQ(f->header_.layout, 2);
  // The same number that a file with kCharsetUtf8Stored in its header reports in
  // CharacterSetFromTheHeader.
  EXPECT_EQ(DataFileType(f), 3);
  // Still marked for deletion when closed: the file goes.
  DataFile::release(f);
  EXPECT_NE(access(a.c_str(), F_OK), 0);
}

// A refused creation must leave nothing in three places: the caller's pointer, the list of open
// files and the disk.
TEST_F(DataFileTest, FailedCreationLeavesNoFileBehind) {
  const std::string a = path("bad.fil");
  DataFile* f = nullptr;
  // Layout 6 does not exist.
  EXPECT_EQ(OpenDataFile(&f, a.c_str(), kRoleDatabase, kOpenCreate | (6u << kOpenLayoutShift),
                         nullptr, 0, nullptr, nullptr, kStatusOk),
            kStatusBadHeader);
  EXPECT_EQ(f, nullptr);
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  EXPECT_EQ(OpenFileListHead(), nullptr);
  // A folder that does not exist.
  EXPECT_EQ(OpenDataFile(&f, path("none/x.fil").c_str(), kRoleDatabase, kOpenCreate, nullptr, 0,
                         nullptr, nullptr, kStatusOk),
            kStatusCannotCreate);
}

// One way to damage a valid database: the byte at offset becomes value, or the file is cut short,
// and the opening must then give expected.
struct BadHeaderCase {
  const char* name;
  uint32_t offset;  // within the file; ~0u: cut the file to 300 bytes
  uint8_t value;
  Status expected;
};

class DataFileBadHeader : public DataFileTest,
                          public ::testing::WithParamInterface<BadHeaderCase> {};

TEST_P(DataFileBadHeader, IsRefusedAndNothingIsWritten) {
  const BadHeaderCase& c = GetParam();
  const std::string a = path("x.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  std::vector<uint8_t> bytes = FileBytes(a);
  if (c.offset == ~0u) {
    // The header fills the second 256-byte sector, so 300 bytes leave only its first 44.
    bytes.resize(300);
  } else {
    bytes[c.offset] = c.value;
  }
  WriteFileBytes(a, bytes);
  // Equal bytes alone would not reveal that the same contents were written again, so the
  // modification time is compared too, down to the nanosecond.
  struct stat before;
  ASSERT_EQ(stat(a.c_str(), &before), 0);

  DataFile* f = nullptr;
  EXPECT_EQ(OpenPlain(&f, a), c.expected);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(OpenFileListHead(), nullptr);
  EXPECT_EQ(FileBytes(a), bytes);
  struct stat after;
  ASSERT_EQ(stat(a.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// The header lies in the second sector, so a field's place in the file is one sector plus its kHdr
// offset.
constexpr uint32_t kHeader = kSectorBytes;
// The character set rows change only the stored byte, so they rely on a new database having
// kHeaderFlagCharsetValid set: with the flag clear the byte is ignored, as the first row of
// CharacterSetFromTheHeader checks. They expect a status of their own, which lets a caller tell a
// refused character set from a bad header.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileBadHeader,
    ::testing::Values(BadHeaderCase{"VersionTooOld", kHeader + kHdrVersion, 1, kStatusBadHeader},
                      BadHeaderCase{"VersionTooNew", kHeader + kHdrVersion, 8, kStatusBadHeader},
                      BadHeaderCase{"LayoutAboveFive", kHeader + kHdrLayout, 6, kStatusBadHeader},
                      BadHeaderCase{"FileTooShortForAHeader", ~0u, 0, kStatusBadHeader},
                      BadHeaderCase{"CharsetUtf8", kHeader + kHdrCharset, 0, kStatusCharsetRefused},
                      BadHeaderCase{"CharsetSix", kHeader + kHdrCharset, 6, kStatusCharsetRefused},
                      BadHeaderCase{"CharsetHigh", kHeader + kHdrCharset, 200,
                                    kStatusCharsetRefused}),
    [](const ::testing::TestParamInfo<BadHeaderCase>& info) {
      // GoogleTest puts this name into the test's own, so it must be unique among the cases and
      // free of spaces and punctuation.
      return std::string(info.param.name);
    });

TEST_F(DataFileTest, CharacterSetFromTheHeader) {
  // The stored number and the reported one are separate things. A stored 3 without the valid flag
  // gives the default, while kCharsetUtf8Stored with the flag is reported as 3 and sets utf8Mark
  // as well.
  struct Case {
    uint8_t flagsSet, flagsClear, stored, expected;
    bool utf8;
  } cases[] = {
      {0, kHeaderFlagCharsetValid, 3, kCharsetDefault, false},  // no flag: code page 850
      {kHeaderFlagCharsetValid, 0, 1, 1, false},
      {kHeaderFlagCharsetValid, 0, 4, 4, false},
      {kHeaderFlagCharsetValid, 0, kCharsetUtf8Stored, 3, true},
  };
  const std::string a = path("c.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  const std::vector<uint8_t> original = FileBytes(a);
  for (const Case& c : cases) {
    // Each row starts again from the untouched bytes, so no row inherits the changes of the one
    // before.
    std::vector<uint8_t> bytes = original;
    // Bits are set first and cleared after, and the flags that a row does not name keep the values
    // the file was created with.
    bytes[kHeader + kHdrFlags] =
        static_cast<uint8_t>((bytes[kHeader + kHdrFlags] | c.flagsSet) & ~c.flagsClear);
    bytes[kHeader + kHdrCharset] = c.stored;
    WriteFileBytes(a, bytes);
    DataFile* f = nullptr;
    ASSERT_EQ(OpenPlain(&f, a), kStatusOk) << int(c.stored);
    EXPECT_EQ(DataFileType(f), c.expected);
    EXPECT_EQ(f->header_.utf8Mark, c.utf8);
    DataFile::release(f);
  }
  // No file at all counts as the default character set, so callers may ask without a check for
  // null.
  EXPECT_EQ(DataFileType(nullptr), kCharsetDefault);
}

// An AES-enciphered database with one record item in slot 10.
class EncryptedDataFile : public DataFileTest {
 protected:
  void SetUp() override {
    // Gives 1, 8, 15 and so on up to 218, so no value overflows a byte and no two are equal.
    for (int i = 0; i < 32; ++i) key_[i] = static_cast<uint8_t>(i * 7 + 1);
    // The wrong key differs from the right one in a single bit: its first byte is 0 where the
    // right key has 1. A check that looked at only part of the key, or only at its length, could
    // miss that.
    std::memcpy(wrong_ + 1, key_ + 1, 31);
    wrong_[0] = static_cast<uint8_t>(key_[0] ^ 1);
    ASSERT_EQ(KeyCheckValue(check_, key_), kStatusOk);
    ASSERT_EQ(CreateDatabase(file_, 1, 3, kRoleDatabase, key_, check_, record_), kStatusOk);
  }
  std::string file_ = path("secret.fil");
  uint8_t key_[32] = {};
  uint8_t wrong_[32] = {};
  uint8_t check_[kKeyCheckValueBytes] = {};
  const std::string record_ = "a record that must not be readable without the key";
};

TEST_F(EncryptedDataFile, WrongKeyGives48WithKindAndCheckValueAndTheRightKeyOpens) {
  const std::vector<uint8_t> stored = FileBytes(file_);
  // The record's plain text must not occur anywhere in the file. Refusing the key would mean
  // little if the contents could be read straight from the disk.
  EXPECT_EQ(std::search(stored.begin(), stored.end(), record_.begin(), record_.end()),
            stored.end());

  // A missing key and a wrong one are refused alike, and the null key comes with length 32, so the
  // length alone must not pass for a key. The kind and the check value are filled in although the
  // opening fails, which lets a caller work out which key the file needs.
  for (const uint8_t* key :
       {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(wrong_)}) {
    DataFile* f = nullptr;
    int kind = -1;
    uint8_t check[kKeyCheckValueBytes] = {};
    EXPECT_EQ(OpenDataFile(&f, file_.c_str(), kRoleDatabase, 0, key, 32, &kind, check, kStatusOk),
              kStatusKeyNeeded);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::memcmp(check, check_, sizeof check), 0);
  }
  EXPECT_EQ(FileBytes(file_), stored);

  DataFile* f = nullptr;
  ASSERT_EQ(
      OpenDataFile(&f, file_.c_str(), kRoleDatabase, 0, key_, 32, nullptr, nullptr, kStatusOk),
      kStatusOk);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ReadSlotItem(*f, 10, &data, &length), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), record_);
  // A second opening must bring the same key.
  DataFile* g = nullptr;
  EXPECT_EQ(
      OpenDataFile(&g, file_.c_str(), kRoleDatabase, 0, wrong_, 32, nullptr, nullptr, kStatusOk),
      kStatusKeyNeeded);
  EXPECT_EQ(
      OpenDataFile(&g, file_.c_str(), kRoleDatabase, 0, key_, 32, nullptr, nullptr, kStatusOk),
      kStatusOk);
  EXPECT_EQ(g, f);
  // Two uses stand for f and the one good opening of g; the refused opening in between must not
  // have been counted.
  EXPECT_EQ(f->useCount_, 2u);
  DataFile::release(g);
  DataFile::release(f);
}

// Without the key check the file opens with no cipher chosen and a flag that says so. A wrong key
// later changes neither that flag nor the use count. The right key verifies the shared object, and
// so serves the first user as well, who never gave one.
TEST_F(EncryptedDataFile, OpenedWithoutKeyCheckStaysUnverifiedUntilTheRightKeyComes) {
  DataFile* first = nullptr;
  ASSERT_EQ(OpenDataFile(&first, file_.c_str(), kRoleDatabase, kOpenNoKeyCheck, nullptr, 0, nullptr,
                         nullptr, kStatusOk),
            kStatusOk);
  EXPECT_TRUE(first->fileFlags_ & kFileKeyNotVerified);
  EXPECT_EQ(first->currentCipher_, nullptr);

  DataFile* second = nullptr;
  EXPECT_EQ(OpenDataFile(&second, file_.c_str(), kRoleDatabase, 0, wrong_, 32, nullptr, nullptr,
                         kStatusOk),
            kStatusKeyNeeded);
  EXPECT_EQ(first->useCount_, 1u);
  EXPECT_TRUE(first->fileFlags_ & kFileKeyNotVerified);

  ASSERT_EQ(
      OpenDataFile(&second, file_.c_str(), kRoleDatabase, 0, key_, 32, nullptr, nullptr, kStatusOk),
      kStatusOk);
  EXPECT_EQ(second, first);
  EXPECT_FALSE(first->fileFlags_ & kFileKeyNotVerified);
  EXPECT_NE(first->currentCipher_, nullptr);
  DataFile::release(second);
  DataFile::release(first);
}

TEST_F(DataFileTest, InformationItemFirstSaveAndNothingToDo) {
  const std::string a = path("info.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  ASSERT_EQ(DataFile::loadInfo(f), kStatusOk);
  // Loading from a new database succeeds and gives an empty root. With nothing changed, saveInfo
  // answers kStatusNothingToDo, whereas flush treats the same state as success.
  EXPECT_EQ(f->wordIndexRoot_.termRoot.offsetByte, 0);
  EXPECT_EQ(DataFile::saveInfo(f), kStatusNothingToDo);
  EXPECT_EQ(DataFile::flush(f), kStatusOk);

  f->wordIndexRoot_.termRoot = DiskAddress{255, 0x1234};
  f->wordIndexRoot_.termCount = 0xA1B2C3D4;
  // Assigning to the members above leaves no trace that they changed; this mark is what announces
  // it, and a successful flush takes it back.
  f->infoDirty_ = true;
  EXPECT_TRUE(DataFile::needsFlush(f));
  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  EXPECT_FALSE(f->infoDirty_);
  uint8_t* item = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ReadSlotItem(*f, kSlotInformation, &item, &length), kStatusOk);
  ASSERT_EQ(length, kInfoBytes);
  // Spelled out byte by byte, because the round trip below would not notice a change of format
  // made in both reading and writing. From the third byte on: the offset byte 255, the sector
  // 0x1234 as four bytes with the lowest first (34 12 00 00), then the count 0xA1B2C3D4 in the
  // same order (D4 C3 B2 A1).
  const uint8_t expected[kInfoBytes] = {0x00, 0x4B, 255,  0x34, 0x12, 0,
                                        0,    0xD4, 0xC3, 0xB2, 0xA1, 0};
  EXPECT_EQ(std::memcmp(item, expected, kInfoBytes), 0);
  DataFile::release(f);

  // The release above was the last use, so these values have to come from the disk and not from
  // the old object.
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  ASSERT_EQ(DataFile::loadInfo(f), kStatusOk);
  EXPECT_EQ(f->wordIndexRoot_.termRoot.offsetByte, 255);
  EXPECT_EQ(f->wordIndexRoot_.termRoot.sector, 0x1234u);
  EXPECT_EQ(f->wordIndexRoot_.termCount, 0xA1B2C3D4u);
  DataFile::release(f);
}

TEST_F(DataFileTest, FormatFileHasNoInformationItem) {
  const std::string a = path("form.fmt");
  DataFile* f = nullptr;
  ASSERT_EQ(OpenDataFile(&f, a.c_str(), kRoleFormatFile, kOpenCreate, nullptr, 0, nullptr, nullptr,
                         kStatusOk),
            kStatusOk);
  // Marked by hand to show that saveInfo reports success for a format file even when the mark is
  // set; it is taken back before the release so that closing meets no pretended change.
  f->infoDirty_ = true;
  EXPECT_EQ(DataFile::saveInfo(f), kStatusOk);
  f->infoDirty_ = false;
  DataFile::release(f);
}

TEST_F(DataFileTest, FailedFlushIsReportedAndLeavesTheInUseMarkForTheNextOpening) {
  const std::string a = path("full.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  EXPECT_EQ(DataFile::warningBits(f) & kWarningWasInUse, 0u);
  uint32_t slot = 0;
  // Gives the flush something to write; with nothing changed, the fault would have no write to
  // hit.
  ASSERT_EQ(CreateSlotItem(*f, &slot, reinterpret_cast<const uint8_t*>("x"), 1), kStatusOk);
  {
    // The in-use mark is written first (one byte), then every sector write fails.
    ScopedWriteFault fault(2);
    EXPECT_NE(DataFile::flush(f), kStatusOk);
    EXPECT_TRUE(f->hasUnsavedState());
    // Released while writes still fail. After the fault's scope ends, closing could write the rest
    // and clear the mark that the test looks for.
    DataFile::release(f);
  }
  const std::vector<uint8_t> bytes = FileBytes(a);
  ASSERT_GT(bytes.size(), kHeader + kHdrStatus);
  EXPECT_TRUE(bytes[kHeader + kHdrStatus] & kHeaderStatusInUse);
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  // The first opening had no such warning, so this one comes from the mark left behind in the
  // header.
  EXPECT_TRUE(DataFile::warningBits(f) & kWarningWasInUse);
  DataFile::release(f);
}

// The counterpart of the failed flush: the same change without a write fault must leave the status
// bit clear on disk, and the next opening must carry no warning of any kind.
TEST_F(DataFileTest, CleanCloseClearsTheInUseMark) {
  const std::string a = path("clean.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  uint32_t slot = 0;
  ASSERT_EQ(CreateSlotItem(*f, &slot, reinterpret_cast<const uint8_t*>("x"), 1), kStatusOk);
  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  DataFile::release(f);
  EXPECT_FALSE(FileBytes(a)[kHeader + kHdrStatus] & kHeaderStatusInUse);
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  EXPECT_EQ(DataFile::warningBits(f), 0u);
  DataFile::release(f);
}

TEST_F(DataFileTest, ReadOnlyRequestIsReopenedForWriting) {
  const std::string a = path("ro.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  DataFile* first = nullptr;
  ASSERT_EQ(OpenDataFile(&first, a.c_str(), kRoleDatabase, kOpenReadOnly, nullptr, 0, nullptr,
                         nullptr, kStatusOk),
            kStatusOk);
  EXPECT_TRUE(first->readOnly());
  DataFile* second = nullptr;
  // Both openings share one object, so the request to write lifts it out of read-only mode for the
  // first user too, without a new opening on that side.
  ASSERT_EQ(OpenPlain(&second, a), kStatusOk);
  EXPECT_EQ(second, first);
  EXPECT_FALSE(first->readOnly());
  // Asked by a .fmt name, although the test makes no such file; the database with the same stem is
  // open for writing at this moment. The last check shows that a name with no database beside it
  // gives false as well.
  EXPECT_FALSE(IsDatabaseReadOnly(path("ro.fmt").c_str()));
  DataFile::release(second);
  DataFile::release(first);
  EXPECT_FALSE(IsDatabaseReadOnly(path("missing.fmt").c_str()));
}

// The open object survives the exchange: f keeps its address and is still found under the old
// path, but reads the rebuilt contents.
TEST_F(DataFileTest, ReplacedByItsRebuiltCopy) {
  const std::string a = path("r.fil");
  ASSERT_EQ(CreateDatabase(a, 1, 3, kRoleDatabase, nullptr, nullptr, "old contents"), kStatusOk);
  ASSERT_EQ(
      CreateDatabase(path("r.tmp"), 1, 3, kRoleDatabase, nullptr, nullptr, "rebuilt contents"),
      kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  // Read once before the exchange, so that a block of the old file still held in memory would show
  // up in the second read.
  ASSERT_EQ(ReadSlotItem(*f, 10, &data, &length), kStatusOk);
  OsFile* temp = OpenOsFileExisting(path("r.tmp").c_str());
  ASSERT_NE(temp, nullptr);
  // The rebuilt file goes in through temp and the old one comes back through it, by now renamed to
  // r.bak. The caller owns what comes back and has to close it.
  ASSERT_EQ(DataFile::replaceByRebuilt(f, &temp, -1, nullptr), kStatusOk);
  ASSERT_EQ(ReadSlotItem(*f, 10, &data, &length), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "rebuilt contents");
  EXPECT_EQ(DataFile::findOpen(a), f);
  ASSERT_NE(temp, nullptr);  // the old file, now "bak"
  EXPECT_EQ(access(path("r.tmp").c_str(), F_OK), -1);
  EXPECT_EQ(access(path("r.bak").c_str(), F_OK), 0);
  OsFile::close(temp);
  // No rebuilt copy: the rename fails.
  temp = nullptr;
  EXPECT_EQ(DataFile::replaceByRebuilt(f, &temp, -1, nullptr), kStatusRenameFailed);
  DataFile::release(f);
}

// The first call makes i.fim beside the database. Later calls return the same object without
// raising its count, so a caller does not owe a release for each call.
TEST_F(DataFileTest, ImageFileIsOpenedOnceAndKept) {
  const std::string a = path("i.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  ImageFile* image = ImageFileOf(f);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ImageFileOf(f), image);
  EXPECT_EQ(image->useCount_, 1);
  EXPECT_EQ(access(path("i.fim").c_str(), F_OK), 0);
  DataFile::release(f);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// Kept outside the test because the write function's parameters leave no room for a test's own
// state; both are set afresh in each round.
std::vector<off_t> flushWrites;
bool failDataWrites = false;
// Notes the offset before deciding the outcome, so failed attempts are recorded too. On request,
// writes from byte 512 on fail with EIO, while the first two sectors can still be written: a
// header sent out by mistake would really reach the disk and be caught.
ssize_t RecordingFlushWrite(int fd, const void* data, size_t count, off_t offset) {
  flushWrites.push_back(offset);
  if (failDataWrites && offset >= off_t{2 * 256}) {
    errno = EIO;
    return -1;
  }
  return pwrite(fd, data, count, offset);
}

// A flush writes what the header and the map's root point to before them,
// and a data write that fails keeps the header off the disk, so that the
// file on disk never points to sectors that were not written.
TEST_F(DataFileTest, FlushWritesTheHeaderLastAndNotAtAllAfterAFailedWrite) {
  // The plain round shows that this set-up does write the header when nothing fails; without it, a
  // missing header in the failing round would prove nothing.
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing data write" : "plain flush");
    const std::string p = path(failing ? "failing.fil" : "plain.fil");
    ASSERT_EQ(CreateDatabase(p), kStatusOk);
    DataFile* f = nullptr;
    ASSERT_EQ(OpenPlain(&f, p), kStatusOk);
    ASSERT_EQ(EnsureSlotEntries(*f, 12), kStatusOk);
    const std::string text = "a record's worth of text";
    ASSERT_EQ(WriteSlotItem(*f, 12, reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size())),
              kStatusOk);
    const std::vector<uint8_t> headerBefore = FileBytes(p);
    flushWrites.clear();
    failDataWrites = failing;
    // In place for the flush alone and taken out before the checks, since a failed ASSERT leaves
    // the test at once and would keep the recorder installed for whatever runs next.
    OsWriteFunction previous = SetOsWriteFunction(RecordingFlushWrite);
    const Status status = DataFile::flush(f, true);
    SetOsWriteFunction(previous);
    failDataWrites = false;
    // The in-use mark's single byte (offset 508) goes first, on its own.
    std::vector<off_t> sectors;
    for (off_t offset : flushWrites)
      if (offset != 508) sectors.push_back(offset);
    ASSERT_FALSE(sectors.empty());
    // Offsets below 512 belong to the first two sectors. What comes before the first of them must
    // be data, and from there on no data may follow: 1024, 768, 256, 0 would pass, but 1024, 256,
    // 768 would not.
    const auto firstHeader =
        std::find_if(sectors.begin(), sectors.end(), [](off_t o) { return o < off_t{2 * 256}; });
    if (failing) {
      EXPECT_NE(status, kStatusOk);
      // The list holds attempts, so this rules out even trying to write the header after the
      // failure.
      EXPECT_EQ(firstHeader, sectors.end()) << "the header was written after a failed write";
      std::vector<uint8_t> after = FileBytes(p);
      ASSERT_GE(after.size(), 2u * 256);
      // Only the in-use mark, set before the first write, may differ.
      after[508] = headerBefore[508];
      EXPECT_TRUE(std::equal(headerBefore.begin(), headerBefore.begin() + 2 * 256, after.begin()))
          << "the first two sectors changed";
    } else {
      EXPECT_EQ(status, kStatusOk);
      ASSERT_NE(firstHeader, sectors.end());
      // Without this check a flush that wrote nothing but the first two sectors would pass the
      // order test.
      EXPECT_NE(firstHeader, sectors.begin()) << "nothing before the header";
      EXPECT_TRUE(std::all_of(firstHeader, sectors.end(), [](off_t o) {
        return o < off_t{2 * 256};
      })) << "a data sector after the header";
    }
    // The file is left to be dropped: what it holds in the cache is not
    // written again.
    DataFile::suspendFlushing(f);
    CBDiscardFile(f);
    DataFile::release(f);
  }
}

}  // namespace
}  // namespace norvane
