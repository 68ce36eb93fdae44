/*
 * Reads, writes, lists and copies named values that a block file holds in a directory tree and one
 * tree per section. Readers go down from the directory to the value and copy the bytes out before
 * they return. Changes to single values and whole sections go through DbWriteProfileBinary, which
 * works upwards: value item, key entry, section root in the directory, directory root in the
 * file's slot. Each call starts again from that slot, so a changed root has to be stored before
 * the call ends.
 */
#include "Engine/storage/NamedItems.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/NamedTree.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

namespace {

uint32_t lengthOf(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }
const uint8_t* bytesOf(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

bool nameAccepted(const char* name) { return lengthOf(name) <= kMaxNamedItemNameBytes; }

// The directory tree of the file, positioned nowhere; false when the file
// has no named items or its directory slot cannot be read.
bool openDirectory(DataFile* file, NamedTree* tree, uint32_t* slot) {
  // Finding the slot also loads the header, which the address width on the next line is read from.
  if (file == nullptr || !NamedItemDirectorySlot(file, slot)) return false;
  return tree->openAtSlot(*file, *slot, file->header_.values.diskAddressWidth) == kStatusOk;
}

// The value of section/key, copied; false when absent or unreadable.
bool readValue(DataFile* file, const char* section, const char* key, std::string* value) {
  uint32_t slot = 0;
  NamedTree directory;
  if (!openDirectory(file, &directory, &slot)) return false;
  TreeAddress sectionRoot;
  if (!directory.find(section, &sectionRoot)) return false;
  NamedTree keys;
  keys.open(*file, sectionRoot, directory.width());
  TreeAddress valueAddress;
  // A key can exist without a value item, and then reads as absent just like a missing key.
  if (!keys.find(key, &valueAddress) || valueAddress.offsetByte == kOffsetNoItem) return false;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (ReadAtAddress(*file, valueAddress.offsetByte, valueAddress.sector, false, &data, &length) !=
      kStatusOk) {
    return false;
  }
  value->assign(reinterpret_cast<const char*>(data), length);
  return true;
}

// Copies text cut to size - 1 bytes and a 0; the bytes copied.
uint32_t copyCut(const std::string& text, char* buffer, uint32_t size) {
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(text.size()), size - 1);
  if (buffer != nullptr) {
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return n;
}

// The key names of a section as the private-profile listing gives them.
uint32_t listKeys(DataFile* file, const char* section, char* buffer, uint32_t size) {
  std::vector<std::string> names;
  uint32_t slot = 0;
  NamedTree directory;
  TreeAddress sectionRoot;
  if (openDirectory(file, &directory, &slot) && directory.find(section, &sectionRoot)) {
    NamedTree keys;
    keys.open(*file, sectionRoot, directory.width());
    keys.forEach([&names](const std::string& name, TreeAddress) {
      names.push_back(name);
      return true;
    });
  }
  // Sizes 0 and 1 would wrap around here; DbGetProfileString answers them before it calls this
  // function.
  const uint32_t limit = size - 2;
  uint32_t pos = 0;
  bool cut = false;
  for (const std::string& name : names) {
    const uint32_t n = static_cast<uint32_t>(name.size());
    const uint32_t fits = pos + n + 1 <= limit ? n : limit - pos;
    if (buffer != nullptr) {
      std::memcpy(buffer + pos, name.data(), fits);
      buffer[pos + fits] = 0;
    }
    if (fits < n) {
      pos += fits;
      cut = true;
      break;
    }
    pos += n + 1;
  }
  if (buffer != nullptr) buffer[pos + (cut ? 1 : 0)] = 0;
  return pos;
}

// Frees the value items named by a section tree, then the tree.
void deleteSectionTree(DataFile& file, NamedTree& keys) {
  // The addresses of the values are held only in the tree, so they are collected before it is
  // deleted. The caller has already removed the section's directory entry, and failures while
  // freeing are not reported.
  std::vector<TreeAddress> values;
  keys.forEach([&values](const std::string&, TreeAddress value) {
    values.push_back(value);
    return true;
  });
  (void)keys.cursor().deleteTree();
  for (TreeAddress value : values) {
    bool moved = false;
    if (value.offsetByte != kOffsetNoItem) (void)WriteItem(file, &value, nullptr, 0, &moved);
  }
}

}  // namespace

bool NamedItemDirectorySlot(DataFile* file, uint32_t* slot) {
  if (file == nullptr || LoadHeaderAndLayout(*file) != kStatusOk) return false;
  if (file->role_ != kRoleDatabase) {
    *slot = kSlotFormatNamedItems;
    return true;
  }
  // The version matters only for databases; a file with another role has already returned its slot
  // above.
  if (file->header_.version < kVersionWithTenReservedSlots) return false;
  *slot = kSlotNamedItemsFromV4;
  return true;
}

uint32_t DbGetProfileString(const char* section, const char* key, const char* defaultText,
                            char* buffer, uint32_t size, DataFile* file) {
  if (size == 0) return 0;
  if (size == 1) {
    if (buffer != nullptr) buffer[0] = 0;
    return 0;
  }
  if (key == nullptr) return section != nullptr ? listKeys(file, section, buffer, size) : 0;
  std::string value;
  if (section == nullptr || !readValue(file, section, key, &value))
    value = defaultText != nullptr ? defaultText : "";
  return copyCut(value, buffer, size);
}

int32_t DbGetProfileInt(const char* section, const char* key, int32_t defaultValue,
                        DataFile* file) {
  // Room for nine characters and the 0, so "1234567890" is read as 123456789. Text without a
  // number at its start gives 0 and not the default, because the default is used only when no
  // characters were copied.
  char text[kProfileIntTextBytes];
  if (DbGetProfileString(section, key, "", text, sizeof text, file) == 0) return defaultValue;
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

uint32_t DbGetProfileBinary(DataFile* file, const char* section, const char* key, uint8_t* buffer,
                            uint32_t size) {
  std::string value;
  if (size == 0 || section == nullptr || key == nullptr || !readValue(file, section, key, &value))
    return 0;
  // No 0 is added, and the result does not tell whether a longer value was cut.
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(value.size()), size);
  if (buffer != nullptr) std::memcpy(buffer, value.data(), n);
  return n;
}

// A null text must stay null, because null data is what asks for a deletion. An empty text passes
// a valid pointer with length 0 and so takes the write path.
bool DbWriteProfileString(const char* section, const char* key, const char* text, DataFile* file) {
  return DbWriteProfileBinary(file, section, key, text != nullptr ? bytesOf(text) : nullptr,
                              text != nullptr ? lengthOf(text) : 0);
}

// The null arguments choose the operation: no key deletes the section, a key without data deletes
// that key, and a key with data writes the value. Names, length and the read-only state are
// checked before the trees are opened, so a call refused by these checks changes nothing.
bool DbWriteProfileBinary(DataFile* file, const char* section, const char* key, const uint8_t* data,
                          uint32_t length) {
  if (file == nullptr) return true;
  if (section == nullptr || !nameAccepted(section) || (key != nullptr && !nameAccepted(key)))
    return false;
  if (data != nullptr && length > kMaxNamedItemValueBytes) return false;
  if (file->readOnly()) return false;
  const bool deleting = key == nullptr || data == nullptr;

  uint32_t slot = 0;
  NamedTree directory;
  if (!openDirectory(file, &directory, &slot)) return false;
  const uint32_t width = directory.width();
  TreeAddress sectionRoot;
  bool directoryChanged = false;
  if (!directory.find(section, &sectionRoot)) {
    // A failed find can mean a missing section or an error. Only a section known to be absent may
    // be inserted; an error ends the call.
    if (!directory.absent()) return false;
    if (deleting) return true;
    // The entry goes in with an empty address; setData near the end fills in the root of the
    // section's tree.
    if (directory.insert(section, TreeAddress{}) != kStatusOk) return false;
    directoryChanged = true;
  }
  NamedTree keys;
  keys.open(*file, sectionRoot, width);

  if (key == nullptr) {
    // This search places the directory cursor on the entry that update then deletes. If the
    // deletion fails, the section's tree has not been touched yet.
    if (directory.find(section, nullptr) &&
        directory.cursor().update(nullptr, 0, nullptr, kUpdateDelete) != kStatusOk) {
      return false;
    }
    deleteSectionTree(*file, keys);
    return directory.storeRootInSlot(*file, slot) == kStatusOk;
  }

  bool ok = true;
  TreeAddress valueAddress;
  const bool found = keys.find(key, &valueAddress);
  if (!found && !keys.absent()) return false;
  if (deleting) {
    if (!found)
      return directoryChanged ? directory.storeRootInSlot(*file, slot) == kStatusOk : true;
    ok = keys.cursor().update(nullptr, 0, nullptr, kUpdateDelete) == kStatusOk;
    bool moved = false;
    if (ok && valueAddress.offsetByte != kOffsetNoItem)
      (void)WriteItem(*file, &valueAddress, nullptr, 0, &moved);
  } else {
    if (!found && keys.insert(key, TreeAddress{}) != kStatusOk) return false;
    // The value goes through a copy: the caller's bytes may lie in the cache.
    std::vector<uint8_t> copy(data, data + length);
    bool moved = false;
    // WriteItem gets the old address and can replace it with a new one. The key's entry is
    // rewritten only when the item has moved, so a value that stays in place leaves the key tree
    // alone.
    ok = WriteItem(*file, &valueAddress, copy.data(), length, &moved) == kStatusOk;
    if (moved && !keys.setData(key, valueAddress)) ok = false;
  }
  // The section's root moves into its directory entry, the directory's
  // root into its slot, also after a failed value write.
  if (!SameTreeAddress(keys.root(), sectionRoot) || directoryChanged) {
    if (!directory.setData(section, keys.root())) return false;
  }
  // Changes to the directory, including the setData above, can give it a new root, so the root is
  // compared with the one found at opening. If nothing changed, the slot is not written.
  if (!SameTreeAddress(directory.root(), directory.rootAtOpen()) || directoryChanged) {
    if (directory.storeRootInSlot(*file, slot) != kStatusOk) return false;
  }
  return ok;
}

// The caller walks through the sections by handing each result back in. The buffer is both the
// search name and the place for the answer, so the answer is built in a separate string first.
bool DbNextSectionName(char* name, uint32_t size, DataFile* file) {
  if (name == nullptr || size == 0) return false;
  uint32_t slot = 0;
  NamedTree directory;
  if (!openDirectory(file, &directory, &slot)) return false;
  std::string next;
  if (!directory.nextAfter(name, &next)) return false;
  copyCut(next, name, size);
  return true;
}

// No buffer size is passed, so buffer must hold the total that a call with a null buffer returns.
// Key "ab" with value "xyz" takes 6 + 2 + 3 = 11 bytes: the 2, the key, a 0, the length 3 in four
// bytes with the lowest first, and the value.
uint32_t DbGetProfileSection(DataFile* file, uint8_t* buffer, const char* section) {
  uint32_t slot = 0;
  NamedTree directory;
  TreeAddress sectionRoot;
  if (section == nullptr || !openDirectory(file, &directory, &slot) ||
      !directory.find(section, &sectionRoot)) {
    return 0;
  }
  std::vector<std::string> names;
  NamedTree keys;
  keys.open(*file, sectionRoot, directory.width());
  keys.forEach([&names](const std::string& keyName, TreeAddress) {
    if (!keyName.empty()) names.push_back(keyName);
    return true;
  });
  uint32_t total = 0;
  for (const std::string& keyName : names) {
    std::string value;
    // A key whose value cannot be read is still listed, with value length 0.
    if (!readValue(file, section, keyName.c_str(), &value)) value.clear();
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(keyName.size(), 255));
    if (buffer != nullptr) {
      uint8_t* out = buffer + total;
      out[0] = static_cast<uint8_t>(n);
      std::memcpy(out + 1, keyName.data(), n);
      out[1 + n] = 0;
      putLe32(out + 2 + n, static_cast<uint32_t>(value.size()));
      std::memcpy(out + 6 + n, value.data(), value.size());
    }
    total += 6 + n + static_cast<uint32_t>(value.size());
  }
  return total;
}

// A failed write does not stop the copying; result remembers it until the end. A source without
// named items gives kStatusOk and leaves the destination as it is.
Status DbCopyNamedItems(DataFile* destination, DataFile* source) {
  uint32_t slot = 0;
  NamedTree directory;
  if (!openDirectory(source, &directory, &slot)) return kStatusOk;
  std::vector<std::string> sections;
  directory.forEach([&sections](const std::string& name, TreeAddress) {
    if (name.size() < 255) sections.push_back(name);
    return true;
  });
  Status result = kStatusOk;
  for (const std::string& section : sections) {
    TreeAddress sectionRoot;
    if (!directory.find(section.c_str(), &sectionRoot)) continue;
    std::vector<std::string> names;
    NamedTree keys;
    keys.open(*source, sectionRoot, directory.width());
    keys.forEach([&names](const std::string& name, TreeAddress) {
      if (name.size() < 255) names.push_back(name);
      return true;
    });
    for (const std::string& name : names) {
      std::string value;
      if (!readValue(source, section.c_str(), name.c_str(), &value)) continue;  // skipped
      if (!DbWriteProfileBinary(destination, section.c_str(), name.c_str(), bytesOf(value.c_str()),
                                static_cast<uint32_t>(value.size())) &&
          result == kStatusOk) {
        result = kStatusWriteFailure;
      }
    }
  }
  return result;
}

}  // namespace norvane
