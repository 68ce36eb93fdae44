#pragma once
// Tests of field specifications and sequences: a format file that knows a
// few fields by name (found without case) and keeps the custom sequences it
// is given, passing them on to its conversation when it has one, and a
// macro recorder that keeps the statement it is given.

#include <strings.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/neighbours/FormatObjects.h"
#include "Client/Program/Source/frame/neighbours/ScriptingServices.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"

namespace norvane::selection::testing_support {

class FieldTable : public FormatFile {
 public:
  FieldTable() : names{{1, "Title"}, {2, "Date"}, {3, "Author"}} {}

  const char* getFieldName(int field) override {
    const auto it = names.find(field);
    return it == names.end() ? nullptr : it->second.c_str();
  }
  std::uint16_t findField(const char* name) override {
    for (const auto& [field, text] : names) {
      if (strcasecmp(text.c_str(), name) == 0) return static_cast<std::uint16_t>(field);
    }
    return kNoSuchField;
  }
  void setCustomSequence(int count, const std::uint16_t* codes) override {
    stored.emplace_back(codes, codes + count);
    if (conversation_ != nullptr) {
      conversation_->sendCustomSequence(static_cast<std::uint16_t>(count), codes);
    }
  }
  RFORMATFILE* conversation() override { return conversation_; }

  std::map<int, std::string> names;
  std::vector<std::vector<std::uint16_t>> stored;
  RFORMATFILE* conversation_ = nullptr;
};

// Keeps the text of the statement being recorded.
class StatementRecorder : public MacroRecorder {
 public:
  int notRecording() override { return recording ? 0 : 1; }
  void appendText(const char* text) override { statement += text; }
  void appendQuotedAnsi(const char* text) override {
    statement += '"';
    statement += text;
    statement += '"';
  }
  void endStatement(int) override { statement += "\n"; }

  bool recording = true;
  std::string statement;
};

}  // namespace norvane::selection::testing_support
