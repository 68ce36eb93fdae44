/*
 * Visits the entries of the record slot tables in ascending slot order, handing each slot number
 * and its unpacked address to a visitor. run() goes from octets to ranges to groups, taking octet
 * 0 from the header and the others through the directory; Step carries a visitor's stop back up,
 * while Status carries read errors. A visitor that returns 0 ends the run, and the next run()
 * resumes after that slot.
 */
#include "Engine/storage/shared/SlotWalk.h"

#include <utility>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

namespace {

// 64-bit, so that products with octet and range numbers do not wrap near the top of the 32-bit
// slot numbers.
constexpr uint64_t kSlotsPerRange = uint64_t{1} << kSlotRangeShift;
constexpr uint64_t kSlotsPerOctet = uint64_t{1} << kOctetSlotShift;

}  // namespace

SlotWalk::SlotWalk(BlockFile& file, Visitor visitor, uint32_t start)
    : file_(file), visitor_(std::move(visitor)), start_(start) {}

// A stop by the visitor also returns kStatusOk. After a read error start_ has not advanced, so
// another run() visits the slots since the last stop again; once finished_ is set, further runs
// visit nothing.
Status SlotWalk::run() {
  stopped_ = false;
  if (finished_) return kStatusOk;
  Status status = LoadHeaderAndLayout(file_);
  if (status != kStatusOk) return status;
  const FileHeaderCopy& h = file_.header_;
  slotLimit_ = SlotNumberMask(h.values);
  buffer_.resize(uint64_t{h.values.tableGroupSectors} * kSectorBytes);

  // Octet 0 has the header for its root, and the header copy holds the
  // newest range roots.
  uint32_t headerRoots[kRangesPerOctet];
  for (uint32_t j = 0; j < kRangesPerOctet; ++j) headerRoots[j] = h.rangeRoot[j];
  headerRoots[0] = kHeaderSector;
  Step step = Step::kGoOn;
  status = walkOctet(0, headerRoots, &step);
  if (status != kStatusOk || step == Step::kStop) return status;

  const uint32_t directory = h.directory;
  if (directory != 0 && PlausibleTableRun(directory, kDirectorySectors)) {
    uint8_t sector[kSectorBytes];
    uint8_t octetRoot[kSectorBytes];
    for (uint32_t d = 0; d < kDirectorySectors; ++d) {
      const uint64_t firstOctet = uint64_t{d} * kDirectoryEntriesPerSector;
      if (firstOctet * kSlotsPerOctet > slotLimit_) break;
      // The argument is the last slot this directory sector covers; if the walk starts after it,
      // the sector is not even read.
      if (whollyBelowStart((firstOctet + kDirectoryEntriesPerSector) * kSlotsPerOctet - 1))
        continue;
      status = ReadSectorsThrough(file_, sector, directory + d, 1);
      if (status != kStatusOk) return status;
      // Entry 0 of the first sector stands for octet 0, already walked from the header.
      for (uint32_t e = (d == 0 ? 1 : 0); e < kDirectoryEntriesPerSector; ++e) {
        const uint32_t octet = static_cast<uint32_t>(firstOctet) + e;
        if (uint64_t{octet} * kSlotsPerOctet > slotLimit_) break;
        if (whollyBelowStart((octet + 1) * kSlotsPerOctet - 1)) continue;
        const uint32_t root = getLe32(sector + kDirectoryEntryBytes * e);
        // A root that cannot be a table is passed over as an octet without slots, not reported as
        // an error.
        if (!PlausibleTableRun(root, 1)) continue;
        status = ReadSectorsThrough(file_, octetRoot, root, 1);
        if (status != kStatusOk) return status;
        uint32_t roots[kRangesPerOctet];
        // An octet's root sector doubles as the root of its first range; only the other range
        // roots are read from inside it.
        roots[0] = root;
        for (uint32_t j = 1; j < kRangesPerOctet; ++j) {
          roots[j] = getLe32(octetRoot + kOctetRangeRootsOffset + kRangeRootBytes * j);
        }
        status = walkOctet(octet, roots, &step);
        if (status != kStatusOk || step == Step::kStop) return status;
      }
    }
  }
  finished_ = true;
  return kStatusOk;
}

Status SlotWalk::walkOctet(uint32_t octet, const uint32_t roots[kRangesPerOctet], Step* step) {
  for (uint32_t j = 0; j < kRangesPerOctet; ++j) {
    const uint32_t range = octet * kRangesPerOctet + j;
    const uint64_t firstSlot = uint64_t{range} * kSlotsPerRange;
    if (firstSlot > slotLimit_) break;
    if (whollyBelowStart(firstSlot + kSlotsPerRange - 1)) continue;
    // Range 0's root is the header; every other root must name table space.
    if (range != 0 && !PlausibleTableRun(roots[j], 1)) continue;
    Status status = walkRange(range, roots[j], step);
    if (status != kStatusOk || *step == Step::kStop) return status;
  }
  return kStatusOk;
}

Status SlotWalk::walkRange(uint32_t range, uint32_t root, Step* step) {
  const LayoutValues& v = file_.header_.values;
  uint8_t rootSector[kSectorBytes];
  Status status = ReadSectorsThrough(file_, rootSector, root, 1);
  if (status != kStatusOk) return status;
  const uint64_t slotsPerGroup = uint64_t{v.slotEntriesPerSector} * v.tableGroupSectors;
  const uint64_t firstSlot = uint64_t{range} * kSlotsPerRange;
  // Only the pointers of groups inside the range are read: in layouts 1 to
  // 5 the header's bytes after them hold the key check block.
  const uint32_t groups = GroupsPerRange(v);
  for (uint32_t k = 0; k < groups; ++k) {
    const uint32_t offset = kGroupPointersOffset + k * v.sectorNumberWidth;
    // A pointer counts only if all its bytes lie before the limit.
    if (offset + v.sectorNumberWidth > kGroupPointersLimit) break;
    if (whollyBelowStart(firstSlot + (k + 1) * slotsPerGroup - 1)) continue;
    const uint32_t first = GetLeNumber(rootSector + offset, v.sectorNumberWidth);
    if (!PlausibleTableRun(first, v.tableGroupSectors)) continue;
    status = walkGroup(range, k, first, step);
    if (status != kStatusOk || *step == Step::kStop) return status;
  }
  return kStatusOk;
}

// Each call overwrites buffer_, which holds one group at a time.
Status SlotWalk::walkGroup(uint32_t range, uint32_t group, uint32_t first, Step* step) {
  const LayoutValues& v = file_.header_.values;
  Status status = ReadSectorsThrough(file_, buffer_.data(), first, v.tableGroupSectors);
  if (status != kStatusOk) return status;
  const uint32_t base = range << kSlotRangeShift;
  for (uint32_t t = 0; t < v.tableGroupSectors; ++t) {
    const uint8_t* sector = buffer_.data() + uint64_t{t} * kSectorBytes;
    for (uint32_t r = 0; r < v.slotEntriesPerSector; ++r) {
      // With a groupShift of 2 and 10 entries per sector, group 1, sector 3, entry 5 gives (4 + 3)
      // * 10 + 5 = 75. This agrees with slotsPerGroup in walkRange() only while tableGroupSectors
      // equals 1 << groupShift.
      const uint32_t lo = ((group << v.groupShift) + t) * v.slotEntriesPerSector + r;
      // The last group may have room for more entries than the range has slots; going on would run
      // into the next range's numbers.
      if (lo > kSlotRangeLowMask) return kStatusOk;
      const uint32_t slot = base + lo;
      // Groups are skipped only as a whole, so a start inside one is handled here.
      if (slot < start_) continue;
      DiskAddress entry;
      UnpackDiskAddress(v.diskAddressWidth, sector + kSlotEntriesOffset + r * v.diskAddressWidth,
                        &entry);
      if (visitor_(slot, entry.offsetByte, entry.sector) != 0) continue;
      stopped_ = true;
      *step = Step::kStop;
      // slot + 1 would wrap to 0 here and make the next run start over. Otherwise a stop at slot
      // 41 resumes at 42.
      if (slot == 0xFFFFFFFFu) {
        finished_ = true;
      } else {
        start_ = slot + 1;
      }
      return kStatusOk;
    }
  }
  return kStatusOk;
}

}  // namespace norvane
