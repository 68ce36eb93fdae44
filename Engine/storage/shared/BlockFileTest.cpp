/*
 * Exercises the block-file layer against real temporary files: growth of the file, the in-use
 * mark, reads past the cache, enciphering and mirroring. Sectors are 256 bytes, so sector n starts
 * at byte n * 256 of the raw file. The tests after the two growth ones start from MakeClosedFile,
 * change sectors in the cache with DirtySector, and then check what a flush, a close or a read
 * makes of them. Each test has a file of its own, so no state passes between them.
 */
#include "Engine/storage/shared/BlockFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "Engine/storage/shared/AesCipher.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {
namespace {

using testing_support::FileBytes;
using testing_support::TempBlockFile;

// Gives 0 for an empty file and also when stat fails, so a nonzero result proves that the file
// exists.
uint64_t DiskLength(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A formatted file, flushed and closed clean, then opened again.
void MakeClosedFile(TempBlockFile& t, uint8_t layout = 1) {
  // A failed ASSERT leaves only this helper, not the test that called it; the test then runs on
  // with a half-made file.
  ASSERT_EQ(FormatNewFile(t.file(), layout, 2), kStatusOk);
  ASSERT_EQ(WriteFileHeader(&t.file()), kStatusOk);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  ASSERT_EQ(CloseBlockFile(t.file()), kStatusOk);
  // Reopening replaces the BlockFile object and drops its cached sectors, so a reference taken
  // from t.file() earlier is dead after this call.
  t.reopen();
}

void DirtySector(BlockFile& file, uint32_t sector, uint8_t fill) {
  ASSERT_NE(testing_support::DirtyCachedSector(file, sector, fill), nullptr);
}

struct GrowCase {
  const char* name;
  // The length asked of GrowFile; physical is what the disk must hold afterwards, e.g. 100 KB
  // asked plus 64 KB ahead gives 164 KB.
  uint64_t length;
  uint64_t physical;
};

TEST(BlockFile, GrowFileGrowsAheadAndKeepsTheLogicalLength) {
  const GrowCase cases[] = {
      {"below 512 KB: 64 KB ahead", 100 * 1024, 164 * 1024},
      {"from 512 KB: 1 MB ahead", 600 * 1024, 1624 * 1024},
      {"from 8 MB: 16 MB ahead", 9 * 1048576ull, 25 * 1048576ull},
  };
  for (const GrowCase& c : cases) {
    // A new file for each row, so every growth starts from an empty file and not from the space
    // left by the row before.
    TempBlockFile t;
    OsFile* os = t.file().osFile_;
    ASSERT_EQ(GrowFile(os, c.length), 0) << c.name;
    EXPECT_EQ(DiskLength(t.path()), c.physical) << c.name;
    EXPECT_EQ(os->physicalLength_, c.physical) << c.name;
    EXPECT_EQ(os->logicalLength_, c.length) << c.name;
    // Closing cuts the file back to its logical length.
    t.close();
    EXPECT_EQ(DiskLength(t.path()), c.length) << c.name;
  }
}

// Three sectors are 768 bytes, and the first call also takes 64 KB ahead. Ten sectors are 2560
// bytes, which fit in that space, so only the logical length moves.
TEST(BlockFile, ExtendFileUsesTheSpaceGrownAhead) {
  TempBlockFile t;
  OsFile* os = t.file().osFile_;
  ASSERT_EQ(ExtendFile(t.file(), 3), kStatusOk);
  EXPECT_EQ(os->logicalLength_, 768u);
  EXPECT_EQ(os->physicalLength_, 768u + 65536);
  ASSERT_EQ(ExtendFile(t.file(), 10), kStatusOk);
  EXPECT_EQ(os->logicalLength_, 2560u);
  EXPECT_EQ(os->physicalLength_, 768u + 65536);
  // Asking for fewer sectors than the file has succeeds without shrinking it: the count stays at
  // 10.
  ASSERT_EQ(ExtendFile(t.file(), 4), kStatusOk);
  EXPECT_EQ(os->logicalLength_, 2560u);
  uint32_t sectors = 0;
  ASSERT_EQ(BlockSectorCount(t.file(), &sectors), kStatusOk);
  EXPECT_EQ(sectors, 10u);

  // Set only now, since the extensions above need a writable file. Sector 2 lies within the ten
  // sectors, so its refusal comes from this flag and not from the range.
  t.file().actuallyReadOnly_ = true;
  EXPECT_EQ(ExtendFile(t.file(), 1000), kStatusReadOnly);
  uint8_t buffer[256] = {};
  EXPECT_EQ(WriteSectors(t.file(), 2, buffer, 1, nullptr, 0), kStatusReadOnly);
}

TEST(BlockFile, InUseMarkOnDiskFollowsWritesAndCleanState) {
  TempBlockFile t;
  MakeClosedFile(t);
  // Byte 508 is byte 252 of sector 1 (256 + 252), read from the disk and not through the cache.
  EXPECT_EQ(FileBytes(t.path())[508] & kHeaderStatusInUse, 0);
  EXPECT_EQ(t.file().inUseAtOpen_, 0u);

  // The first sector write marks the file in use on disk.
  DirtySector(t.file(), 2, 0x22);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_EQ(t.file().inUseMark_, 1u);
  EXPECT_NE(FileBytes(t.path())[508] & kHeaderStatusInUse, 0);
  // The cached header shows the state at open, not the mark on disk.
  BlockHandle header = nullptr;
  ASSERT_EQ(CBRead(&t.file(), kHeaderSector, CBR_LOAD, &header), kStatusOk);
  EXPECT_EQ(BlockData(header)[kHdrStatus] & kHeaderStatusInUse, 0);

  // Writing sector 1 itself keeps the bit set on disk.
  MarkBlockDirty(header);
  // The cached header has the bit clear, so a plain copy of it to disk would wipe the mark; the
  // write has to put the bit in.
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_NE(FileBytes(t.path())[508] & kHeaderStatusInUse, 0);

  // Unsaved state keeps the mark; once clean it is cleared.
  DirtySector(t.file(), 3, 0x33);
  // Sector 3 is still dirty, so the call answers 1 and leaves the mark alone.
  EXPECT_EQ(ClearInUseMarkIfClean(t.file()), 1);
  EXPECT_NE(FileBytes(t.path())[508] & kHeaderStatusInUse, 0);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  t.file().writtenSinceFlush_ = true;
  FlushIdle(t.file());
  EXPECT_FALSE(t.file().writtenSinceFlush_);
  EXPECT_EQ(t.file().inUseMark_, 0u);
  EXPECT_EQ(FileBytes(t.path())[508] & kHeaderStatusInUse, 0);
}

// A mark found at open belongs to an earlier session that did not end cleanly. Here the cached
// header shows the bit, and neither a flush nor a proper CloseBlockFile may remove it.
TEST(BlockFile, FileInUseAtOpenStaysMarked) {
  TempBlockFile t;
  MakeClosedFile(t);
  DirtySector(t.file(), 2, 1);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  t.close();  // not a clean close: the mark stays on disk
  t.reopen();
  EXPECT_EQ(t.file().inUseAtOpen_, 1u);

  BlockHandle header = nullptr;
  ASSERT_EQ(CBRead(&t.file(), kHeaderSector, CBR_LOAD, &header), kStatusOk);
  EXPECT_NE(BlockData(header)[kHdrStatus] & kHeaderStatusInUse, 0);
  DirtySector(t.file(), 2, 2);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  ASSERT_EQ(CloseBlockFile(t.file()), kStatusOk);
  EXPECT_NE(FileBytes(t.path())[508] & kHeaderStatusInUse, 0);
}

TEST(BlockFile, ReadSectorsThroughSeesDirtyCachedSectors) {
  TempBlockFile t;
  MakeClosedFile(t);
  DirtySector(t.file(), 2, 0x77);
  DirtySector(t.file(), 9, 0x99);  // outside the range
  // Filled with 0xEE so that the zero expected for sector 3 must have been written by the call and
  // cannot be left over.
  std::vector<uint8_t> buffer(3 * 256, 0xEE);
  ASSERT_EQ(ReadSectorsThrough(t.file(), buffer.data(), 1, 3), kStatusOk);
  EXPECT_EQ(buffer[195], kNewFileVersion);  // sector 1 from the file
  EXPECT_EQ(buffer[256 + 5], 0x77);         // sector 2 from the cache
  EXPECT_EQ(buffer[512 + 5], 0);            // sector 3 beyond the end
  BlockHandle h = nullptr;
  // A probe for a sector that is not cached succeeds with a null handle, so the status alone does
  // not tell whether it was found.
  ASSERT_EQ(CBRead(&t.file(), 3, CBR_PROBE, &h), kStatusOk);
  EXPECT_EQ(h, nullptr) << "the walk does not fill the cache";
}

TEST(BlockFile, EncipheredFileKeepsSectorsZeroAndOnePlain) {
  TempBlockFile t;
  MakeClosedFile(t);
  AesCipher cipher;
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(cipher.setKey(key, sizeof key), kStatusOk);
  t.file().currentCipher_ = &cipher;

  BlockHandle header = nullptr;
  // The header is dirtied so that the flush has to write sector 1 with the cipher set; otherwise
  // it could be plain just because it was written earlier.
  ASSERT_EQ(CBRead(&t.file(), kHeaderSector, CBR_LOAD, &header), kStatusOk);
  MarkBlockDirty(header);
  DirtySector(t.file(), 2, 0x42);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  std::vector<uint8_t> disk = FileBytes(t.path());
  ASSERT_EQ(disk.size(), 3u * 256);
  EXPECT_EQ(disk[256 + kHdrVersion], kNewFileVersion);
  EXPECT_EQ(disk[1], 255);
  int plain = 0;
  // Enciphered bytes equal 0x42 about once in 256 by chance, so a limit of 16 leaves ample room
  // while 256 matches would mean plain text.
  for (int i = 0; i < 256; ++i) plain += disk[512 + i] == 0x42;
  EXPECT_LT(plain, 16) << "sector 2 is stored enciphered";
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&t.file(), 2, CBR_LOAD, &h), kStatusOk);
  EXPECT_EQ(BlockData(h)[100], 0x42) << "the cache keeps plain text";

  // Read back through the cipher.
  CBDiscardFile(&t.file());
  // The discard above ended the old handle's use, so h is fetched anew, and the sector now has to
  // come from disk.
  ASSERT_EQ(CBRead(&t.file(), 2, CBR_LOAD, &h), kStatusOk);
  EXPECT_EQ(BlockData(h)[100], 0x42);

  // A victim whose write-back fails keeps its plain content.
  DirtySector(t.file(), 2, 0x43);
  {
    ScopedWriteFault diskFull(1);
    // DirtySector refilled the cached sector 2 that h refers to, so the write fails with 0x43 in
    // the block, and the check below reads it through the same handle.
    EXPECT_EQ(CBWrite(h, 0), kStatusDiskFull);
  }
  EXPECT_EQ(BlockData(h)[100], 0x43);
  CBDiscardFile(&t.file());
  // The cipher is declared after t and so destroyed before it; the pointer is taken out before t's
  // destructor runs.
  t.file().currentCipher_ = nullptr;
}

TEST(BlockFile, MirrorGetsTheSectorsAlreadyCopied) {
  TempBlockFile t;
  MakeClosedFile(t);
  std::string mirrorPath = testing_env::makeTempFolder() + "/mirror.tmp";
  OsFile* mirror = OpenOsFileReadWrite(mirrorPath.c_str(), true);
  ASSERT_NE(mirror, nullptr);
  t.file().mirrorFile_ = mirror;
  // Sectors below the limit are mirrored: sector 2 goes to the copy, sector 3 does not.
  t.file().mirrorLimit_ = 3;
  DirtySector(t.file(), 2, 0x12);
  DirtySector(t.file(), 3, 0x13);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  t.file().mirrorFile_ = nullptr;
  // Closing cuts a file to its logical length, so this is raised to the physical length first to
  // keep the mirrored bytes for the check.
  mirror->logicalLength_ = mirror->physicalLength_;
  ASSERT_EQ(OsFile::close(mirror), 0);
  std::vector<uint8_t> copy = FileBytes(mirrorPath);
  ASSERT_EQ(copy.size(), 3u * 256) << "sector 3 lies beyond the copied part";
  EXPECT_EQ(copy[2 * 256 + 9], 0x12);
}

// A copier must not swap in a copy that missed a write: the first failed
// mirror write is kept for it, while the file's own write goes through.
TEST(BlockFile, FailedMirrorWriteIsRememberedAndTheFileStillWritten) {
  TempBlockFile t;
  MakeClosedFile(t);
  std::string mirrorPath = testing_env::makeTempFolder() + "/mirror.tmp";
  OsFile* created = OpenOsFileReadWrite(mirrorPath.c_str(), true);
  ASSERT_NE(created, nullptr);
  ASSERT_EQ(OsFile::close(created), 0);
  // The mirror is created first and then opened read-only, which makes each write to it fail while
  // the main file stays writable.
  OsFile* mirror = OpenOsFileReadOnly(mirrorPath.c_str());
  ASSERT_NE(mirror, nullptr);
  t.file().mirrorFile_ = mirror;
  t.file().mirrorLimit_ = 4;
  DirtySector(t.file(), 2, 0x22);
  DirtySector(t.file(), 3, 0x23);
  // The flush reports success in spite of the mirror; the failure shows only in mirrorStatus_.
  EXPECT_EQ(CBFlush(&t.file()), kStatusOk);
  EXPECT_EQ(t.file().mirrorStatus_, kStatusWriteFailure);
  t.file().mirrorFile_ = nullptr;
  ASSERT_EQ(OsFile::close(mirror), 0);
  // Empties the cache so that the read below proves sector 3 reached the disk.
  CBDiscardFile(&t.file());
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&t.file(), 3, CBR_LOAD, &h), kStatusOk);
  EXPECT_EQ(BlockData(h)[9], 0x23);
}

}  // namespace
}  // namespace norvane
