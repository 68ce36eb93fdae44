/*
 * Keeps a requester on the shown record and a counted, watched picture for each key, and turns a
 * picture's arrival into a field arrival for the owner. Each picture gets one watch and one
 * reference per entry that shows it, and both are given back when the entry changes or goes.
 */
#include "Client/Program/Source/serverlink/RecordFieldBlocks.h"

#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"

namespace norvane {

RecordFieldBlocks::~RecordFieldBlocks() {
  releaseAll();
  setRecord(nullptr);
}

void RecordFieldBlocks::setRecord(RRecord* record) {
  if (requester_ != nullptr && requester_->record() == record && record != nullptr) {
    return;
  }
  if (requester_ != nullptr) {
    requester_->Release();
    requester_ = nullptr;
  }
  if (record == nullptr) {
    return;
  }
  // When the record can't supply a requester, one without a record takes its place, still bound to
  // the owner.
  if (record->newRequester(&requester_, owner_) != kStatusOk) {
    requester_ = RRECREQUEST::create(nullptr, owner_);
  }
}

void RecordFieldBlocks::setField(std::int16_t key, FieldPicture* picture) {
  Entry* entry = nullptr;
  for (Entry& e : entries_) {
    if (e.key == key) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    entries_.push_back({nullptr, std::int16_t(kNoKey)});
    entry = &entries_.back();
    entry->key = key;
  }
  FieldPicture* old = entry->picture;
  if (old == picture) {
    return;
  }
  // The new picture is held before the old one goes, so that nothing is
  // released while the entry still names it.
  if (picture != nullptr) {
    picture->addWatcher(this);
    picture->retain();
  }
  entry->picture = picture;
  if (old != nullptr) {
    old->removeWatcher(this);
    old->release();
  }
}

void RecordFieldBlocks::pictureArrived(FieldPicture* picture) {
  if (owner_ == nullptr || picture == nullptr) return;
  std::vector<std::uint16_t> fields;
  for (const Entry& e : entries_) {
    // One picture may serve several keys, so all are collected before the owner is called.
    // Negative keys are left out: -1 would turn into field 65535.
    if (e.picture == picture && e.key >= 0) fields.push_back(static_cast<std::uint16_t>(e.key));
  }
  if (fields.empty()) return;
  RRecord* record = requester_ != nullptr ? requester_->record() : nullptr;
  owner_->fieldsArrived(record, fields.data(), static_cast<std::int32_t>(fields.size()));
}

void RecordFieldBlocks::releaseAll() {
  while (!entries_.empty()) {
    FieldPicture* picture = entries_.back().picture;
    // The entry goes before its picture is released, so the list never names a released picture.
    entries_.pop_back();
    if (picture != nullptr) {
      picture->removeWatcher(this);
      picture->release();
    }
  }
}

FieldPicture* RecordFieldBlocks::pictureOf(std::int16_t key) const {
  for (const Entry& e : entries_) {
    if (e.key == key) {
      return e.picture;
    }
  }
  return nullptr;
}

}  // namespace norvane
