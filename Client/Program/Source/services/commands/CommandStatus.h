#pragma once
// The progress display without a window that search and sequence commands
// embed: the record scanner reports to it what it is scanning, how far it
// got and whether it should stop, and the owning command shows that through
// its own description and progress. Reports go to the owner's completion
// step (which tells the owner's sink); the report rhythm is one every
// 200 ms, and the message pump keeps the user interface alive and lets the
// user cancel.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/text/SharedText.h"

namespace norvane {

// What the part needs of the formats and selection code: counted references
// to a format file, and the term formatter (the display text of an index
// term: the field's name from the format file, then the term, terminated in
// out of size bytes; returns its length). Until installed no reference is
// taken and a term shows as its bytes.
struct TermTextHooks {
  void (*addRef)(FormatFile* formatFile);
  void (*release)(FormatFile* formatFile);
  int (*formatTermText)(char* out, int size, int fieldNumber, const std::uint8_t* term, int length,
                        FormatFile* formatFile);
};
// Null uninstalls; the hooks are copied.
void InstallTermTextHooks(const TermTextHooks* hooks);

// The display text of an index term (length bytes: its field code, one
// byte below 0x80 or two from 0x80 on, then the term) through the
// installed formatter into out (size bytes, terminated). False, with out
// untouched, when no formatter is installed or the field code is cut short.
bool FormatIndexTermText(char* out, int size, const std::uint8_t* bytes, int length,
                         FormatFile* formatFile);

class CommandStatus : public ProgressDisplay {
 public:
  static constexpr int kTermTextBytes = 128;
  // setTermText's length for a terminated plain text.
  static constexpr std::int32_t kPlainText = -3;
  // setMode's mode in which term texts arrive as plain text.
  static constexpr std::int32_t kModePlainTerms = 2;
  static constexpr std::uint32_t kReportIntervalMs = 200;

  // owner is the command the part is embedded in (not counted).
  explicit CommandStatus(Command* owner);
  ~CommandStatus() override;
  CommandStatus(const CommandStatus&) = delete;
  CommandStatus& operator=(const CommandStatus&) = delete;

  // The current term text as a new SharedText.
  SharedText* text() const;
  // Each value only when its pointer is not null.
  void get(std::int32_t* done, std::int32_t* total) const;
  const char* termText() const { return termText_; }
  std::int32_t state() const { return state_; }
  FormatFile* formatFile() const { return formatFile_; }

  int peekCancelClick(Msg* message, int remove) override;
  int canCancel() override;
  int isCancelled() override;
  void cancel() override;
  void begin(std::uint32_t stringId) override;
  void end() override;
  int isActive() override;
  WindowHandle window() override;
  void resetState() override;
  void setMode(std::int32_t mode) override;
  void setFormatFile(FormatFile* formatFile) override;
  WindowHandle setOwner(WindowHandle owner) override;
  void setTotal(std::int32_t total) override;
  // Stores done, then reports to the owner.
  void setDone(std::int32_t done) override;
  void showLater() override;
  int show(int visible) override;
  int showBar(int visible) override;
  int showCancel(int visible) override;
  void setTextFormat(std::uint32_t stringId, ...) override;
  void setText(const char* text) override;
  void setTitleFromDialog(std::uint32_t dialogId) override;
  void setTermText(const std::uint8_t* bytes, std::int32_t length) override;
  int getText(char* buffer) override;
  // Reports to the owner; 1 when the owner has been cancelled.
  int report(int force) override;
  void restartTimer() override;
  int reportDue() override;
  // Dispatches every waiting message (0 at once when nested); 2 when the
  // owner has been cancelled.
  int pumpMessages() override;
  void placeOver(WindowHandle dialog, int controlId, int toTop) override;

 private:
  bool ownerCancelled() const;

  Command* owner_;
  std::int32_t done_ = 0;
  std::int32_t total_ = 0;
  std::int32_t mode_ = 0;
  std::int32_t state_ = 3;
  std::uint32_t lastReport_ = 0;
  bool pumping_ = false;
  FormatFile* formatFile_ = nullptr;
  char termText_[kTermTextBytes + 1] = {};
};

}  // namespace norvane
