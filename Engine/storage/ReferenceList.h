#pragma once
// A list of the values of a record's picture and object fields, as the
// image store takes them: entries {byte 3, the field's bytes} followed by
// a terminating 0 byte. Record writing collects the values a record loses
// and gains; the store counts a reference for every word of the list (a
// run of bytes above 32, so byte 3 splits the values).
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class DbRecord;
class FmtFile;

inline constexpr uint8_t kReferenceSeparator = 3;

class ReferenceList {
 public:
  void clear() { bytes_.clear(); }
  // Makes sure a 0 byte follows the data; the data.
  const uint8_t* terminate();
  // Byte 3 and the field's stored bytes (the header must have been read).
  void appendField(DbRecord* record, uint16_t field);
  // Byte 3 and the bytes.
  void appendBytes(const uint8_t* bytes, uint32_t length);
  bool empty() const { return bytes_.empty(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A field whose values name stored pictures or objects: the attribute has
// kFieldKey, or both kAttributeExists and kAttributePicture.
bool IsObjectField(uint16_t attributes);
bool HasObjectFields(const FmtFile* formatFile);

// The stored-object calls record writing makes: every word of text gains
// or loses one reference in the file's stored-object index. The store
// installs itself; without one nothing is counted.
class ObjectReferenceCounter {
 public:
  virtual ~ObjectReferenceCounter() = default;
  virtual Status addTextReferences(DataFile* file, const uint8_t* text) = 0;
  virtual Status releaseTextReferences(DataFile* file, const uint8_t* text) = 0;
};
void SetObjectReferenceCounter(ObjectReferenceCounter* counter);
ObjectReferenceCounter* CurrentObjectReferenceCounter();

}  // namespace norvane
