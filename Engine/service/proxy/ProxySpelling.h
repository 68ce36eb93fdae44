#pragma once
// Spelling conversations (ProxySPELLING, type 17): a client's view of one
// spelling dictionary of a database, opened under a format-file
// conversation (C_SPELLING_GET). The client receives the word list, adds
// words (every other conversation that holds the list hears of it once,
// S_CHANGED, until it asks for the list again), and may take the list for
// editing and store a whole new one. Taking the list for editing needs the
// profile's right to edit the spelling list.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>

#include "Engine/service/Conversation.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class FmtFileRef;
}

namespace norvane::engine {

class CommandEntry;
class SpellingDictionary;

inline constexpr int32_t kConvTypeSpelling = 17;
inline constexpr uint32_t kOptionChangeSpelling = 0x80000;

class ProxySPELLING final : public ConvObject {
 public:
  ProxySPELLING(Client* client, uint32_t number);
  ~ProxySPELLING() override;
  const char* name() const override { return "ProxySPELLING"; }

  // C_SPELLING_GET; true when the conversation is live.
  bool open(CommandEntry& entry);
  // C_SPELLING_EDIT_START (replies S_SPELLING_EDIT_START).
  void startEdit();
  // C_SPELLING_SAVE and C_SPELLING_ADD_WORDS (no replies).
  void save(CommandEntry& entry);
  void addWords(CommandEntry& entry);
  // S_SPELLING_GET from the words and pending words held; false when it
  // could not be sent. C_SPELLING_REFRESH.
  bool sendList();

  SpellingDictionary* dictionary() const { return dictionary_; }

  // The client holds the list and has not been told of a change since.
  bool listSent_ = false;

 private:
  Status attach(CommandEntry& entry);
  // Gives the edit lock and the edit's use of the dictionary back.
  void endEdit();

  SpellingDictionary* dictionary_ = nullptr;  // one use held
  std::shared_ptr<FmtFileRef> profile_;
  bool editing_ = false;
};

// S_CHANGED to every live spelling conversation on the dictionary, but the
// excluded one (may be null), that holds the list; each then waits for its
// next list before it hears again.
void NotifySpellingChanged(SpellingDictionary* dictionary, const ProxySPELLING* excluded);

// Registers the rows of the spelling commands; once.
void RegisterSpellingCommands();

}  // namespace norvane::engine
