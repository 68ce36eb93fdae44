#pragma once
// Tests of the column sources and the mapping: a format file whose fields
// have names (looked up as the format file does, without regard to case
// among the defined fields), and a settings section held in a map.

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane::transfertest {

class NamedFields final : public FormatFile {
 public:
  // Field i + 1 is named names[i]; every field a text field.
  explicit NamedFields(std::vector<std::string> names, int count = 60)
      : names_(static_cast<std::size_t>(count)),
        attributes_(static_cast<std::size_t>(count), 0x80) {
    for (std::size_t i = 0; i < names.size(); ++i) names_[i + 1] = std::move(names[i]);
  }
  int getFieldCount() override { return static_cast<int>(names_.size()); }
  const char* getFieldName(int field) override {
    return field >= 0 && field < getFieldCount() ? names_[static_cast<std::size_t>(field)].c_str()
                                                 : nullptr;
  }
  std::uint16_t fieldAttributes(int field) override {
    return field >= 0 && field < getFieldCount() ? attributes_[static_cast<std::size_t>(field)] : 0;
  }
  std::uint16_t findField(const char* name) override {
    const std::string wanted = Upper(name);
    for (int f = 0; f < getFieldCount(); ++f) {
      if ((fieldAttributes(f) & 0x98) == 0x80 && !names_[f].empty() &&
          Upper(names_[f].c_str()) == wanted)
        return static_cast<std::uint16_t>(f);
    }
    return kNoSuchField;
  }
  int pictureField() override { return pictureField_; }
  // The field order is the number order.
  int nextFieldInOrder(int field) override { return field + 1 < getFieldCount() ? field + 1 : -1; }
  std::uint32_t getRights() override { return 0xffffffffu; }
  RFORMATFILE* conversation() override { return conversation_; }

  void setAttributes(int field, std::uint16_t bits) {
    attributes_[static_cast<std::size_t>(field)] = bits;
  }
  void setPictureField(int field) { pictureField_ = field; }
  void setConversation(RFORMATFILE* conversation) { conversation_ = conversation; }
  int field(const std::string& name) { return findField(name.c_str()); }

 private:
  static std::string Upper(const char* text) {
    std::string out;
    for (; text != nullptr && *text != '\0'; ++text)
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*text))));
    return out;
  }
  std::vector<std::string> names_;
  std::vector<std::uint16_t> attributes_;
  int pictureField_ = -1;
  RFORMATFILE* conversation_ = nullptr;
};

class MapSection final : public MappingSection {
 public:
  int getInt(const std::string& key, int fallback) override {
    const auto found = values.find(key);
    return found == values.end() || found->second.empty() ? fallback : std::stoi(found->second);
  }
  std::string getString(const std::string& key) override {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  }
  bool setString(const std::string& key, const std::string& value) override {
    if (value.empty()) {
      values.erase(key);
    } else {
      values[key] = value;
    }
    return true;
  }
  std::map<std::string, std::string> values;
};

// New records of a database read one by one from a source; they go with
// clear() or the reader.
class RecordReader {
 public:
  RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader() { clear(); }
  void clear() {
    for (RECHDR* record : records) RECHDR::release(record);
    records.clear();
  }
  // The source's result for the next record, read into *out when asked.
  HRESULT next(ImportSource* source, RECHDR** out = nullptr) {
    RECHDR* record = RECHDR::get(source->database(), RECHDR::kNewRecord);
    EXPECT_NE(record, nullptr);
    records.push_back(record);
    ImportRecordSlot* slot = ImportRecordSlot::create(nullptr);
    if (out != nullptr) *out = record;
    const HRESULT result = source->readRecord(record, slot);
    slot->release();
    return result;
  }
  std::vector<RECHDR*> records;
};

// A field's characters with each separator code written as <code>.
inline std::string Rendered(RECHDR* record, std::uint16_t field) {
  std::string out;
  for (const auto& [c, attribute] : CellsOf(record, field)) {
    (void)attribute;
    if (c >= 2 && c <= 7) {
      out += "<" + std::to_string(int(c)) + ">";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace norvane::transfertest
