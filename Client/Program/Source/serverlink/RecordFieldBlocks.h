#pragma once
// RecordFieldBlocks: what a record window's picture code holds for the
// pictures shown in image fields: a requester on the shown record and one
// picture per key. The holder watches every picture it holds.
//
// UI thread only.

#include <cstdint>
#include <vector>

namespace norvane {

class RRecord;
class RRECREQUEST;
class RecordWatcher;
class RecordFieldBlocks;

// What the holder needs of a picture: references and its watcher list.
class FieldPicture {
 public:
  virtual void retain() = 0;
  virtual void release() = 0;
  virtual void addWatcher(RecordFieldBlocks* watcher) = 0;
  virtual void removeWatcher(RecordFieldBlocks* watcher) = 0;

 protected:
  ~FieldPicture() = default;
};

class RecordFieldBlocks {
 public:
  static constexpr std::int32_t kNoKey = -1;

  // owner (may be null) is told what the requester hears.
  explicit RecordFieldBlocks(RecordWatcher* owner = nullptr) : owner_(owner) {}
  ~RecordFieldBlocks();
  RecordFieldBlocks(const RecordFieldBlocks&) = delete;
  RecordFieldBlocks& operator=(const RecordFieldBlocks&) = delete;

  // A new requester on record (nothing when the requester is on it
  // already; a requester without record when none can be had on it);
  // null releases the requester.
  void setRecord(RRecord* record);
  // The key's picture becomes picture (may be null): the holder leaves
  // the old one and watches and references the new one. A new key gets a
  // new entry; std::bad_alloc when memory runs out.
  void setField(std::int16_t key, FieldPicture* picture);
  // A held picture's header or tiles arrived: the owner hears of the
  // fields that show it as of fields that arrived.
  void pictureArrived(FieldPicture* picture);
  // Lets go of every picture, last entry first.
  void releaseAll();

  RRECREQUEST* requester() const { return requester_; }
  FieldPicture* pictureOf(std::int16_t key) const;

 private:
  struct Entry {
    FieldPicture* picture;
    std::int16_t key;
  };

  RecordWatcher* owner_;
  RRECREQUEST* requester_ = nullptr;
  std::vector<Entry> entries_;
};

}  // namespace norvane
