#pragma once
// Test support for the data-file tests: making databases on disk and
// reading and writing a file's bytes directly.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"  // FileBytes
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotItems.h"

namespace norvane::testing_support {

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Status OpenPlain(DataFile** file, const std::string& path, int32_t role = kRoleDatabase) {
  return OpenDataFile(file, path.c_str(), role, 0, nullptr, 0, nullptr, nullptr, kStatusOk);
}

// Makes the open, just created file enciphered with the AES key (check: its
// key check value); every sector it writes from now on is enciphered.
inline Status EncipherNewFile(DataFile* f, const uint8_t key[32], const uint8_t check[20]) {
  // The sector must show the layout first (a created file's header is on
  // disk already: 600).
  Status status = WriteFileHeader(f);
  if (status != kStatusOk && status != kStatusNothingToDo) return status;
  BlockHandle header = nullptr;
  status = CBRead(f, kHeaderSector, CBR_LOAD, &header);
  if (status != kStatusOk) return status;
  if (!SetCipherHeaderFields(BlockData(header), 1, check)) return kStatusBadHeader;
  MarkBlockDirty(header);
  if (!SetCipherMode(*f, 1)) return kStatusBadHeader;
  f->header_.headerDirty = true;
  // The creation wrote its sectors plain: they are written again,
  // enciphered.
  status = MarkSectorsForRewrite(*f);
  if (status != kStatusOk) return status;
  DataFile::selectCipher(f, 1, key);
  return kStatusOk;
}

// Creates a database (kept when closed) of the given layout and format
// version, enciphered when key is given, with text (when not empty) as the
// item of slot 10; flushed and closed.
inline Status CreateDatabase(const std::string& path, uint8_t layout = 1, uint8_t version = 3,
                             int32_t role = kRoleDatabase, const uint8_t* key = nullptr,
                             const uint8_t* check = nullptr,
                             const std::string& text = std::string()) {
  DataFile* f = nullptr;
  Status status =
      OpenDataFile(&f, path.c_str(), role, kOpenCreate | (uint32_t{layout} << kOpenLayoutShift),
                   nullptr, 0, nullptr, nullptr, kStatusOk);
  if (status != kStatusOk) return status;
  f->deleteOnClose_ = false;
  if (version != f->header_.version) {
    f->header_.version = version;
    f->header_.headerDirty = true;
    status = EnsureSlotEntries(*f, FirstRecordSlot(version) - 1);
  }
  if (status == kStatusOk && key != nullptr) status = EncipherNewFile(f, key, check);
  if (status == kStatusOk && !text.empty()) status = EnsureSlotEntries(*f, 10);
  if (status == kStatusOk && !text.empty()) {
    status = WriteSlotItem(*f, 10, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()));
  }
  if (status == kStatusOk) status = DataFile::flush(f);
  DataFile::release(f);
  return status;
}

// A database of format version 3 ("v3.fil") and one of version 4
// ("v4.fil") in folder.
inline void CreateVersion3And4(const std::string& folder) {
  if (CreateDatabase(folder + "/v3.fil", 1, 3) != kStatusOk ||
      CreateDatabase(folder + "/v4.fil", 1, 4) != kStatusOk) {
    ADD_FAILURE() << "cannot create the databases in " << folder;
  }
}

}  // namespace norvane::testing_support
