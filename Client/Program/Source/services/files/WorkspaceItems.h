#pragma once
// Workspace items as the objects that save and restore themselves see
// them. The workspace file's writer and reader implement these; an object
// asks the writer for the item id of what it stands for and writes the
// item only when told to, and asks the reader for the object built from an
// item, which the reader keeps so that every holder shares one.
//
// REQUIRES: the UI thread.

#include <cstdint>

namespace norvane {

class LLFCB;

inline constexpr std::uint32_t kItemFontSet = 19;

class WorkspaceItemWriter {
 public:
  // The item id of an object of the type (identity: what it stands for;
  // 0: nothing, id 0). Status 0: build and write the item now; any other:
  // do not (written already, or nothing to write). Id -1 when no item
  // could be had.
  virtual int itemFor(std::uint32_t type, std::uintptr_t identity, std::int32_t* itemId) = 0;
  // Writes the item's data; 0 or the status of the failed write.
  virtual int writeItem(std::int32_t itemId, const void* data, std::uint32_t length) = 0;
  // The workspace's own block file, where items keep objects of their own
  // (a bitmap's words, a copy of a tree); null when there is none.
  virtual LLFCB* itemFile() { return nullptr; }

 protected:
  ~WorkspaceItemWriter() = default;
};

class WorkspaceItemReader {
 public:
  using ObjectFactory = void* (*)(WorkspaceItemReader* reader, const std::uint8_t* data,
                                  std::uint32_t length);
  using ObjectRelease = void (*)(void* object);
  // The object built from the item: on the first request the factory
  // builds it from the item's data and the reader keeps it (release frees
  // it when the reader closes); later requests for the same type get the
  // kept one. Null for no id, an unknown id, another type or a factory's null.
  virtual void* objectFor(std::uint32_t type, ObjectRelease release, std::int32_t itemId,
                          ObjectFactory factory) = 0;
  // The workspace's own block file, and the client's work file into which
  // restored trees are copied; null when there is none.
  virtual LLFCB* itemFile() { return nullptr; }
  virtual LLFCB* workFile() { return nullptr; }

 protected:
  ~WorkspaceItemReader() = default;
};

}  // namespace norvane
