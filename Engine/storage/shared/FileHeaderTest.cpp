/*
 * Checks the header sector of a block file in three places: the raw bytes on disk, the cached
 * sector reached with CBRead, and the in-memory copy in header_. A test either formats a new file
 * or puts hand-made sectors 0 and 1 on disk, then loads, changes and writes the header and
 * compares the outcome. A change to header_ goes to the cached sector with WriteFileHeader and to
 * disk with CBFlush, so tests that read the file's bytes flush first. The later tests cover the
 * cipher fields and carrying them from one file to another.
 */
#include "Engine/storage/shared/FileHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/storage/shared/AesCipher.h"
#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {
namespace {

using testing_support::FileBytes;
using testing_support::TempBlockFile;

// Writes sectors 0 and 1 of a file straight to disk.
void WriteRawStart(TempBlockFile& t, const uint8_t sector0[256], const uint8_t sector1[256]) {
  std::vector<uint8_t> bytes(sector0, sector0 + 256);
  bytes.insert(bytes.end(), sector1, sector1 + 256);
  // A failed ASSERT here returns from this helper alone; the calling test runs on.
  ASSERT_EQ(WriteAllAt(t.file().osFile_->handle_, bytes.data(), bytes.size(), 0), 512);
  // The bytes went straight to the handle, past the OsFile object, so the two lengths it keeps are
  // set by hand to 2 * 256 = 512.
  t.file().osFile_->logicalLength_ = t.file().osFile_->physicalLength_ = 512;
}

TEST(FileHeader, NewFileHoldsExactlyItsTwoInitialSectors) {
  TempBlockFile t;
  ASSERT_EQ(FormatNewFile(t.file(), 3, 2), kStatusOk);
  ASSERT_EQ(WriteFileHeader(&t.file()), kStatusOk);
  // The first call left no change pending in the copy, so a repeat has nothing to write.
  EXPECT_EQ(WriteFileHeader(&t.file()), kStatusNothingToDo);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  ASSERT_EQ(CloseBlockFile(t.file()), kStatusOk);

  std::vector<uint8_t> disk = FileBytes(t.path());
  // Read after closing, so the file must end at its two sectors with no reserved space left
  // behind.
  ASSERT_EQ(disk.size(), 512u);
  std::vector<uint8_t> sector0(256, 0);
  sector0[1] = 255;
  EXPECT_EQ(std::vector<uint8_t>(disk.begin(), disk.begin() + 256), sector0);
  std::vector<uint8_t> sector1(256, 0);
  sector1[0] = 0xFF;
  sector1[kHdrVersion] = 3;
  // Layout 3 and charset 2 are the arguments given to FormatNewFile above.
  sector1[kHdrLayout] = 3;
  sector1[kHdrCharset] = 2;
  sector1[kHdrFlags] = 8;
  // Covers the four-byte highest entry, which so reads as 0xFFFFFFFF, and the twelve bytes after
  // it.
  std::memset(&sector1[kHdrHighestEntry], 0xFF, 16);
  // Numbers are stored low byte first, so a single 1 here makes the first range root 1.
  sector1[kHdrRangeRoots] = 1;
  EXPECT_EQ(std::vector<uint8_t>(disk.begin() + 256, disk.end()), sector1);
}

// One header that must be refused. A row spoils either the version or the layout and keeps the
// other acceptable, so a refusal can be laid to one value.
struct RejectedHeader {
  const char* name;
  uint8_t version;
  uint8_t layout;
};

TEST(FileHeader, RejectedHeaderStaysRejected) {
  const RejectedHeader cases[] = {
      {"version 8", 8, 1}, {"version 1", 1, 1}, {"layout 6", 3, 6}, {"layout 255", 3, 255}};
  for (const RejectedHeader& c : cases) {
    TempBlockFile t;
    uint8_t s0[256] = {0, 255};
    uint8_t s1[256] = {0xFF};
    s1[kHdrVersion] = c.version;
    s1[kHdrLayout] = c.layout;
    WriteRawStart(t, s0, s1);
    EXPECT_EQ(ReadFileHeader(t.file()), kStatusBadHeader) << c.name;
    EXPECT_EQ(ReadFileHeader(t.file()), kStatusBadHeader) << c.name << ": the failure sticks";
    EXPECT_EQ(LoadHeaderAndLayout(t.file()), kStatusBadHeader) << c.name;
    EXPECT_FALSE(t.file().header_.layoutLoaded) << c.name;
    // A refused layout leaves the widths at 0, so no address width from a bad header can come into
    // use.
    EXPECT_EQ(t.file().header_.values.diskAddressWidth, 0) << c.name;
    uint32_t first = 0;
    EXPECT_EQ(AllocateSectors(t.file(), &first, 0, 1, true, nullptr), kStatusBadHeader) << c.name;
    EXPECT_FALSE(SetCipherMode(t.file(), 0)) << c.name;
  }
  // Layouts run from 0 to 5, so 6 is the first number without values.
  EXPECT_EQ(LayoutValuesOf(6), nullptr);
}

TEST(FileHeader, MapDepthAboveThreeIsRejected) {
  TempBlockFile t;
  // Byte 0 of sector 0 is the map depth. The header sector is acceptable, with version 3 and
  // layout 0, so the refusal comes from this 4.
  uint8_t s0[256] = {4, 255};
  uint8_t s1[256] = {0xFF};
  s1[kHdrVersion] = 3;
  WriteRawStart(t, s0, s1);
  EXPECT_EQ(LoadMapDepth(t.file()), kStatusBadHeader);
  uint32_t first = 0;
  EXPECT_EQ(AllocateSectors(t.file(), &first, 0, 1, true, nullptr), kStatusBadHeader);
}

TEST(FileHeader, CopyReadsAndWritesOnlyItsOwnFields) {
  TempBlockFile t;
  uint8_t s0[256] = {0, 255};
  uint8_t s1[256];
  // 13 is odd, so the 256 values modulo 256 are all different (5, 18, 31 and so on) and a byte
  // written to the wrong place shows up.
  for (int i = 0; i < 256; ++i) s1[i] = static_cast<uint8_t>(i * 13 + 5);
  s1[kHdrVersion] = 4;
  s1[kHdrLayout] = 2;
  s1[kHdrCharset] = kCharsetUtf8Stored;
  s1[kHdrFlags] = kHeaderFlagCharsetValid | kHeaderFlagSlotZeroUsed;
  s1[kHdrStatus] = kHeaderStatusNeedsRebuild;
  WriteRawStart(t, s0, s1);

  ASSERT_EQ(LoadHeaderAndLayout(t.file()), kStatusOk);
  FileHeaderCopy& h = t.file().header_;
  // The stored charset value is split on loading into a base charset and utf8Mark; the write
  // further down must join them into the stored value again.
  EXPECT_EQ(h.charset, kCharsetUtf8Base);
  EXPECT_TRUE(h.utf8Mark);
  EXPECT_TRUE(h.slotZeroUsed);
  EXPECT_EQ(h.rangeRoot[0], 1u) << "whatever the header holds at 216";
  EXPECT_EQ(h.rangeRoot[1], getLe32(&s1[kHdrRangeRoots + 4]));
  // The file has layout 2: five address bytes, and 255 / 5 = 51 slot entries in a sector.
  EXPECT_EQ(h.values.diskAddressWidth, 5);
  EXPECT_EQ(h.values.slotEntriesPerSector, 51);

  // Slot zero now unused: the flush of the copy flips flag 4.
  h.slotZeroUsed = false;
  // The new slotZeroUsed value is announced through this second field, so the two are set
  // together.
  h.slotZeroChanged = true;
  h.highestEntry = 77;
  ASSERT_EQ(WriteFileHeader(&t.file()), kStatusOk);
  ASSERT_EQ(CBFlush(&t.file()), kStatusOk);
  std::vector<uint8_t> disk = FileBytes(t.path());
  // The copy covers the span from the version to the status byte. The pattern on both sides of it
  // must survive the write; sector 1 starts at file offset 256, hence 256 + i.
  for (uint32_t i = 0; i < kHdrVersion; ++i) ASSERT_EQ(disk[256 + i], s1[i]) << "byte " << i;
  for (uint32_t i = kHdrStatus + 1; i < 256; ++i) ASSERT_EQ(disk[256 + i], s1[i]) << "byte " << i;
  EXPECT_EQ(disk[256 + kHdrCharset], kCharsetUtf8Stored);
  EXPECT_EQ(disk[256 + kHdrFlags], kHeaderFlagCharsetValid);
  EXPECT_EQ(getLe32(&disk[256 + kHdrHighestEntry]), 77u);
  EXPECT_EQ(getLe32(&disk[256 + kHdrRangeRoots]), 1u);
  EXPECT_EQ(disk[256 + kHdrStatus] & kHeaderStatusNeedsRebuild, kHeaderStatusNeedsRebuild);
  EXPECT_EQ(WriteFileHeader(nullptr), kStatusNothingToDo);
  // Nothing in this test changed the map depth after loading, so there is nothing to write.
  EXPECT_EQ(WriteMapDepth(&t.file()), kStatusNothingToDo);
}

TEST(FileHeader, CipherModes) {
  for (uint8_t layout : {0, 1}) {
    TempBlockFile t;
    ASSERT_EQ(FormatNewFile(t.file(), layout, 2), kStatusOk);
    FileHeaderCopy& h = t.file().header_;
    EXPECT_FALSE(SetCipherMode(t.file(), 2));
    // Layout 0 refuses mode 1 and layout 1 takes it. The calls share one copy, so later checks
    // depend on what earlier calls left: mode 0 must remove the status bit of mode 1, and -1 must
    // leave the encrypted flag clear. Layout 0 still accepts 0 and -1.
    EXPECT_EQ(SetCipherMode(t.file(), 1), layout != 0) << "layout " << int{layout};
    if (layout == 0) {
      EXPECT_EQ(h.flags, kNewFileFlags) << "a refused mode changes nothing";
      EXPECT_EQ(h.status, 0);
    } else {
      EXPECT_EQ(h.flags & kHeaderFlagEncrypted, kHeaderFlagEncrypted);
      EXPECT_EQ(h.status & kHeaderStatusCipherMode1, kHeaderStatusCipherMode1);
    }
    EXPECT_TRUE(SetCipherMode(t.file(), 0));
    EXPECT_EQ(h.status & kHeaderStatusCipherMode1, 0);
    EXPECT_TRUE(SetCipherMode(t.file(), -1));
    EXPECT_EQ(h.flags & kHeaderFlagEncrypted, 0);
  }
}

TEST(FileHeader, CipherFieldsOfTheRawHeader) {
  TempBlockFile t;
  ASSERT_EQ(FormatNewFile(t.file(), 1, 2), kStatusOk);
  ASSERT_EQ(WriteFileHeader(&t.file()), kStatusOk);
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&t.file(), kHeaderSector, CBR_LOAD, &h), kStatusOk);
  uint8_t block[kKeyCheckBlockBytes];
  for (uint32_t i = 0; i < kKeyCheckBlockBytes; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);

  // Starts at a value that neither mode below gives, so a call that left it untouched would be
  // noticed.
  int mode = 7;
  uint8_t read[kKeyCheckBlockBytes];
  ASSERT_TRUE(SetCipherHeaderFields(BlockData(h), 1, block));
  // The fields were changed in the cached sector and not flushed; the read must see them all the
  // same.
  ASSERT_EQ(ReadCipherHeader(t.file(), &mode, read), kStatusOk);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(std::memcmp(read, block, kKeyCheckBlockBytes), 0);

  ASSERT_TRUE(SetCipherHeaderFields(BlockData(h), 0, block));
  ASSERT_EQ(ReadCipherHeader(t.file(), &mode, read), kStatusOk);
  EXPECT_EQ(mode, 0);
  // With mode 0 the value of block[0], 0xA0, comes back at both ends of the buffer, while read[1]
  // and the header byte at kHdrKeyCheckBlock are 0.
  EXPECT_EQ(read[0], 0xA0);
  EXPECT_EQ(read[kKeyCheckBlockBytes - 1], 0xA0);
  EXPECT_EQ(read[1], 0);
  EXPECT_EQ(BlockData(h)[kHdrKeyCheckBlock], 0);

  ASSERT_TRUE(SetCipherHeaderFields(BlockData(h), -1, block));
  EXPECT_EQ(BlockData(h)[kHdrFlags] & kHeaderFlagEncrypted, 0);
  {
    // The bracket spans the direct write to the cached sector and ends with this inner scope,
    // before the next call.
    CacheWriteBracket bracket;
    BlockData(h)[kHdrLayout] = 0;
  }
  // The function gets just the sector, so it must go by the layout byte changed above, although
  // the file was formatted with layout 1.
  EXPECT_FALSE(SetCipherHeaderFields(BlockData(h), 1, block));
}

TEST(FileHeader, CopyCipherSettingsGivesTheSourcesFieldsAndKeys) {
  // Notes who was adopted and takes no cipher, so the test can tell whether the hook was called.
  struct Adopting : BlockFile {
    void adoptCipherFrom(BlockFile& source) override { adoptedFrom = &source; }
    BlockFile* adoptedFrom = nullptr;
  };
  TempBlockFile source("source.fil");
  TempBlockFile target("target.fil");
  Adopting file;
  // Borrowed from target; the pointer is set back to null at the end, so the OS file stays with
  // target.
  file.osFile_ = target.file().osFile_;
  ASSERT_EQ(FormatNewFile(source.file(), 2, 2), kStatusOk);
  ASSERT_EQ(FormatNewFile(file, 2, 2), kStatusOk);
  ASSERT_TRUE(SetCipherMode(source.file(), 1));
  ASSERT_EQ(WriteFileHeader(&source.file()), kStatusOk);
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&source.file(), kHeaderSector, CBR_LOAD, &h), kStatusOk);
  uint8_t block[kKeyCheckBlockBytes];
  for (uint32_t i = 0; i < kKeyCheckBlockBytes; ++i) block[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(SetCipherHeaderFields(BlockData(h), 1, block));

  // Without a current cipher in the source only the header is written.
  ASSERT_EQ(CopyCipherSettings(file, source.file()), kStatusOk);
  EXPECT_EQ(file.adoptedFrom, nullptr);
  AesCipher cipher;
  // cipher is declared after source and so is destroyed before it; the pointer is taken out again
  // right after the call.
  source.file().currentCipher_ = &cipher;
  ASSERT_EQ(CopyCipherSettings(file, source.file()), kStatusOk);
  source.file().currentCipher_ = nullptr;
  EXPECT_EQ(file.adoptedFrom, &source.file());
  // The sector now differs from the copy in memory, so the copy counts as not loaded and the next
  // ReadFileHeader fetches the new fields.
  EXPECT_FALSE(file.header_.headerLoaded);
  ASSERT_EQ(ReadFileHeader(file), kStatusOk);
  EXPECT_EQ(file.header_.flags & kHeaderFlagEncrypted, kHeaderFlagEncrypted);
  EXPECT_EQ(file.header_.status & kHeaderStatusCipherMode1, kHeaderStatusCipherMode1);
  int mode = 0;
  uint8_t read[kKeyCheckBlockBytes];
  ASSERT_EQ(ReadCipherHeader(file, &mode, read), kStatusOk);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(std::memcmp(read, block, kKeyCheckBlockBytes), 0);
  CBDiscardFile(&file);
  file.osFile_ = nullptr;
}

// A new copy whose creation wrote its table sectors plain takes the
// source's cipher: those sectors are written again, enciphered, or they
// would read as garbage under the key.
TEST(FileHeader, CopyCipherSettingsWritesTheCopysPlainSectorsAgainEnciphered) {
  AesCipher cipher;
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 3 + 1);
  ASSERT_EQ(cipher.setKey(key, sizeof key), kStatusOk);
  struct Adopting : BlockFile {
    // Here the cipher really is taken over, because the flush below must encipher with it.
    void adoptCipherFrom(BlockFile& source) override { currentCipher_ = source.currentCipher_; }
  };
  TempBlockFile source("source.fil");
  TempBlockFile target("target.fil");
  Adopting file;
  file.osFile_ = target.file().osFile_;
  ASSERT_EQ(FormatNewFile(source.file(), 2, 2), kStatusOk);
  ASSERT_TRUE(SetCipherMode(source.file(), 1));
  ASSERT_EQ(WriteFileHeader(&source.file()), kStatusOk);
  ASSERT_EQ(FormatNewFile(file, 2, 2), kStatusOk);
  // Makes the file grow past its two initial sectors; without table sectors there would be nothing
  // to encipher again.
  ASSERT_EQ(EnsureSlotEntries(file, 9), kStatusOk);
  ASSERT_EQ(WriteFileHeader(&file), kStatusOk);
  ASSERT_EQ(CBFlush(&file), kStatusOk);
  const std::vector<uint8_t> plain = FileBytes(target.path());
  ASSERT_GT(file.osFile_->logicalLength_, 2 * kSectorBytes);

  source.file().currentCipher_ = &cipher;
  ASSERT_EQ(CopyCipherSettings(file, source.file()), kStatusOk);
  source.file().currentCipher_ = nullptr;
  ASSERT_EQ(file.currentCipher_, &cipher);
  ASSERT_EQ(CBFlush(&file), kStatusOk);
  std::vector<uint8_t> stored = FileBytes(target.path());
  // The file's own sectors; the rest is space reserved ahead.
  const size_t length = file.osFile_->logicalLength_;
  ASSERT_GE(stored.size(), length);
  // Sectors 0 and 1 are left out of the comparison.
  const uint32_t from = 2 * kSectorBytes;
  EXPECT_NE(std::memcmp(stored.data() + from, plain.data() + from, length - from), 0);
  // The stored bytes must differ from the plain ones and yet decrypt to them exactly, which shows
  // that the same contents were written under the key. The range starts at from, so that offset is
  // passed along.
  ASSERT_EQ(
      DecryptFileRange(cipher, stored.data() + from, static_cast<int64_t>(length - from), from),
      kStatusOk);
  EXPECT_EQ(std::memcmp(stored.data() + from, plain.data() + from, length - from), 0);
  CBDiscardFile(&file);
  file.osFile_ = nullptr;
}

}  // namespace
}  // namespace norvane
