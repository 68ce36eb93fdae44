#pragma once
// The per-field values of one record as a record slot shows it: the scroll
// offset of each field's text inside its box (pixels) and, for a picture
// field, the index of the object shown (for the current field, the window's
// current-field value). A field without a node reads as zeros, so values
// are stored only when they are not zero. Nodes are marked free, never
// freed, when the slot takes another record, so that no value carries over
// to it and the next record reuses them.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <optional>

namespace norvane::formats {

class RecordDisplayState {
 public:
  // "RDS " while live; "SCIE" on every node.
  static constexpr std::uint32_t kLiveTag = 0x20534452u;
  static constexpr std::uint32_t kNodeTag = 0x45494353u;
  static constexpr std::int32_t kFreeNode = -1;

  struct Node {
    std::uint32_t tag = kNodeTag;
    Node* next = nullptr;
    std::int32_t field = kFreeNode;
    std::int32_t horizontal = 0;
    std::int32_t vertical = 0;
    std::int32_t value = 0;  // the shown object
  };

  RecordDisplayState() = default;
  ~RecordDisplayState() { clear(); }
  // The slots' array moves its slots when it grows; the nodes go along.
  RecordDisplayState(RecordDisplayState&& other) noexcept;
  RecordDisplayState& operator=(RecordDisplayState&& other) noexcept;
  RecordDisplayState(const RecordDisplayState&) = delete;
  RecordDisplayState& operator=(const RecordDisplayState&) = delete;

  void init();
  // Frees every node but the embedded one, which is marked free.
  void clear();
  // Marks every node free.
  void freeAll();
  // The field's first node; when there is none and create is set, the
  // first free node (its values cleared), else a new one at the end. Null
  // when there is none (or memory runs out).
  Node* findNode(std::int32_t field, bool create);

  // Zeros when the field has no node.
  void getFieldScroll(std::int32_t field, std::int32_t* horizontal, std::int32_t* vertical);
  bool hasFieldScroll(std::int32_t field);
  // 1 when stored; a node is made only for a pair that is not zero.
  int setFieldScroll(std::int32_t field, std::int32_t horizontal, std::int32_t vertical);
  // 1 when stored; a node is made only for a value that is not zero.
  int setFieldValue(std::int32_t field, std::int32_t value);
  // None when the field has no node.
  std::optional<std::int32_t> getFieldValue(std::int32_t field);

  std::uint32_t tag() const { return tag_; }
  // Nodes in use and in all (tests).
  int nodesInUse() const;
  int nodeCount() const;

 private:
  std::uint32_t tag_ = kLiveTag;
  Node first_;
};

}  // namespace norvane::formats
