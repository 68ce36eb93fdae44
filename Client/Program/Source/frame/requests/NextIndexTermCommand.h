#pragma once
// NextIndexTermCommand: the term of one field's index that follows a start
// text, asked of the database's engine with one C_INDEX_FINDNEXT and
// waited for through a command context (the object model's
// Database.NextIndexTerm). The found term is the command's result text;
// none when the engine's reply filters it out or names no term.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Program/Source/search/SequenceCommands.h"

namespace norvane {

class FormatFile;

namespace selection {
class LFCB;
}  // namespace selection

// The options' low two bits: which kind of term a result may be.
inline constexpr std::uint32_t kNextTermWordsOnly = 1;    // qvxSearchWords
inline constexpr std::uint32_t kNextTermNumbersOnly = 2;  // qvxSearchNumbers
inline constexpr std::uint32_t kNextTermKindMask = 3;

class NextIndexTermCommand final : public selection::ConversationCommand {
 public:
  // Takes uses of the format file and the database.
  NextIndexTermCommand(FormatFile* formatFile, selection::LFCB* database, std::uint16_t field,
                       std::uint32_t options);
  ~NextIndexTermCommand() override;

  // The command for the field named fieldName of the format file:
  // kHresultUnknownField (0x8004121c) when it has none, E_OUTOFMEMORY;
  // S_OK with the new command (one reference) in *out.
  [[nodiscard]] static HRESULT create(NextIndexTermCommand** out, FormatFile* formatFile,
                                      selection::LFCB* database, const char* fieldName,
                                      std::uint32_t options);

  void setStartText(std::u16string_view text) { startText_.assign(text); }
  [[nodiscard]] HRESULT start() override;
  // The term found; null when there is none.
  [[nodiscard]] HRESULT getResult(BSTR* out) override;

  // What the request tells of the term it found: its text and the reply's
  // kind byte (1 a number term). The options' kind filter may drop it.
  void receive(const std::u16string& text, std::uint8_t kind);
  const std::u16string& term() const { return term_; }

 private:
  class Receiver;

  FormatFile* formatFile_;
  selection::LFCB* database_;
  std::uint16_t field_;
  std::uint32_t options_;
  std::u16string startText_;
  std::u16string term_;
  Receiver* receiver_ = nullptr;
};

}  // namespace norvane
