#pragma once
// The commands that deal with sequences, the order in which a record window
// shows its selection:
//   - SequenceCommand sorts the records of a bitmap into an order (SeqBuild);
//   - SetSequenceCommand gives a window a new sequence through an inner
//     SequenceCommand and records itself as the macro statement
//     SetSequence "<sequence>"[,qvxSequenceRefresh];
//   - CustomSequenceCommand stores the database's custom sequence and has
//     the server reorder the database by it;
//   - SetSequenceOperation runs a SetSequenceCommand for a record window and,
//     once it has succeeded, hands the order and the sequence to the windows
//     that share the window's format file (private message 1030).
// The Sequence menu commands 530, 531 and 40002 are answered by a command
// handler that asks the sequence dialogs for the command to run.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/seams/NeighbourService.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/commands/CommandStatus.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane {
class FormatFile;
}  // namespace norvane

namespace norvane::selection {

inline constexpr std::uint32_t kCommandSequence = 530;
inline constexpr std::uint32_t kCommandSequenceToggle = 531;
inline constexpr std::uint32_t kCommandSequenceByField = 40002;
// UI strings of the commands' descriptions.
inline constexpr std::uint32_t kSortingText = IDS_PRGS_SORTING;
inline constexpr std::uint32_t kCustomSequenceText = IDS_CUSTOM_SEQUENCE;

// A command that starts one conversation and ends when it ends: done gives
// S_OK, failed the conversation's code as an HRESULT; cancel lets it go (the
// server drops it) and ends with 0x80041206.
class ConversationCommand : public Command {
 public:
  ~ConversationCommand() override;
  void cancel() override;
  void progress(std::int32_t* done, std::int32_t* total) override;

 protected:
  // The start's last step: a status failure ends the command with it; no
  // conversation ends it with S_OK; otherwise it follows the conversation
  // (one use, now the command's). The command's status as it stands.
  [[nodiscard]] HRESULT follow(Status started, IRConv* conversation);
  // Told once when the conversation has failed or was let go.
  virtual void onConversationFailed() {}

  CommandStatus progress_{this};

 private:
  static void onConversationStatus(void* user, std::uint32_t status);

  IRConv* conversation_ = nullptr;
  ConvCallbackNode* callbackNode_ = nullptr;
  bool starting_ = false;
};

class SequenceCommand final : public ConversationCommand {
 public:
  // Takes uses of the format file, database and bitmap and copies the
  // sequence. refresh: the order is built afresh (the database reordered
  // first); storeCustom: a field list is first stored as the database's
  // custom sequence.
  SequenceCommand(FormatFile* formatFile, LFCB* database, BMCB* bitmap, const FieldSpec& sequence,
                  bool refresh, bool storeCustom);
  ~SequenceCommand() override;

  [[nodiscard]] HRESULT start() override;
  // "Sorting...".
  SharedText* description() override;

  // The order once the command has succeeded (the command's use); null
  // before and after a failure.
  IDESC* result() const { return result_; }

 private:
  void onConversationFailed() override;

  bool refresh_;
  bool storeCustom_;
  FormatFile* formatFile_;
  LFCB* database_;
  BMCB* bitmap_;
  IDESC* result_ = nullptr;
  FieldSpec sequence_;
};

class SetSequenceCommand final : public Command {
 public:
  SetSequenceCommand();
  ~SetSequenceCommand() override;

  // The sequence becomes the list of codes (bit 15 descending).
  void setSequence(int count, const std::uint16_t* codes, bool storeCustom);
  void setSequence(const FieldSpec& sequence, bool refresh, bool storeCustom);
  // Each takes a use of its object and drops the previous one.
  void setFormat(FormatFile* formatFile);
  void setDatabase(LFCB* database);
  void setBitmap(BMCB* bitmap);

  const FieldSpec& sequence() const { return sequence_; }
  FormatFile* formatFile() const { return formatFile_; }
  // The inner command's order once it has succeeded, else null.
  IDESC* result() const;

  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  void record(MacroRecorder* recorder) override;
  // The statement SetSequence "<sequence>"[,qvxSequenceRefresh]; nothing
  // when the recorder does not record.
  void recordMacro(MacroRecorder* recorder);
  // Answered by the inner commands as a group; pending while they run.
  [[nodiscard]] HRESULT status() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

 private:
  class InnerSink final : public CommandSink {
   public:
    explicit InnerSink(SetSequenceCommand* owner) : owner_(owner) {}
    void onCommandComplete(Command* command) override;
    bool canInteract() override { return owner_->sinkCanInteract(); }
    void yield() override { owner_->sinkYield(); }

   private:
    SetSequenceCommand* owner_;
  };

  void releaseInner();

  InnerSink sink_{this};
  FieldSpec sequence_;
  bool refresh_ = false;
  bool storeCustom_ = false;
  FormatFile* formatFile_ = nullptr;
  LFCB* database_ = nullptr;
  BMCB* bitmap_ = nullptr;
  // The second is the SequenceCommand.
  Command* inner_[2] = {};
  bool starting_ = false;
};

class CustomSequenceCommand final : public ConversationCommand {
 public:
  // Takes uses of both.
  CustomSequenceCommand(FormatFile* formatFile, LFCB* database);
  ~CustomSequenceCommand() override;

  // Null clears the list; otherwise the text is read as a sequence list
  // against the format file's fields: 0x8004121c for an unknown field (the
  // command then fails at start with it, sending nothing), E_OUTOFMEMORY.
  [[nodiscard]] HRESULT setFieldsText(const char16_t* text);
  bool hasFieldList() const { return listSet_; }
  const std::vector<std::uint16_t>& fieldCodes() const { return codes_; }

  // Stores a set list as the custom sequence, then asks the server to
  // reorder the database by it and waits for that.
  [[nodiscard]] HRESULT start() override;
  // "Custom sequence...".
  SharedText* description() override;

 private:
  bool listSet_ = false;
  HRESULT fieldsError_ = S_OK;
  std::vector<std::uint16_t> codes_;
  FormatFile* formatFile_;
  LFCB* database_;
};

// Runs a SetSequenceCommand for a record window; when it succeeds the
// windows that share the window's format file (ring 2) are sent private
// message 1030 with the order (wParam) and the sequence (lParam, a
// FieldSpec).
class SetSequenceOperation final : public CommandOperation {
 public:
  // Takes a use of the command.
  SetSequenceOperation(SetSequenceCommand* command, WindowHandle window);

  SetSequenceCommand* command() const { return command_; }
  WindowHandle window() const { return window_; }
  void apply();
  void onSuccess() override { apply(); }

 private:
  SetSequenceCommand* command_;
  WindowHandle window_;
};

// What the sequence dialogs offer the Sequence menu commands: the command
// for 530, 531 or 40002 on a record window. S_OK with a command in *out
// (one use), S_FALSE when the user cancelled, or a failure. The default
// shows nothing and answers S_FALSE.
class SequenceDialogService : public NeighbourService {
 public:
  [[nodiscard]] virtual HRESULT createSequenceCommand(WindowHandle window, std::uint32_t commandId,
                                                      Command** out) {
    (void)window, (void)commandId;
    called("CreateSequenceCommand");
    *out = nullptr;
    return S_FALSE;
  }
};

inline SequenceDialogService& SequenceDialogs() { return Neighbour<SequenceDialogService>(); }

// Registers the handler of 530, 531 and 40002 (once; the frame calls it at
// start-up). The commands are always enabled; execute gives E_POINTER for
// a null out and E_INVALIDARG for another id.
void RegisterSequenceCommandHandler();

}  // namespace norvane::selection
