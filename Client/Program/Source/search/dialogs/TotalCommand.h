#pragma once
// Total (command 40133): the numbers written in one field added up over
// every record of a window's current selection. Records are read with up
// to 100 of them in flight and consumed strictly in bitmap order; each
// field text is cut into words at every character of code 32 or less, and
// a word counts when the database's term rules take it as a number. A
// record that cannot be read is passed over; deleted records are neither
// counted nor added. The sum is shown in dialog 28922, whose Copy puts it
// on the clipboard as text.
//
// REQUIRES: the UI thread; record loads complete through callbacks on it.

#include <cstdint>
#include <string>

#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"

namespace norvane {
class Format;
class RRECREQUEST;
class TermRules;
struct ConvCallbackNode;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class LFCB;
struct RECHDR;

inline constexpr std::uint32_t kTotalCommandId = 40133;
inline constexpr std::uint32_t kTotalDialog = 28922;
inline constexpr std::uint32_t kTotalProgressText = 444;
inline constexpr int kTotalRecordsItem = 1423;
inline constexpr int kTotalFieldItem = 1274;
inline constexpr int kTotalSumItem = 1275;

class TotalCommand final : public Command {
 public:
  static constexpr int kSlots = 100;

  // Takes a use of each; counts the bitmap's records.
  TotalCommand(Format* format, LFCB* database, BMCB* bitmap, std::uint16_t field);
  ~TotalCommand() override;

  [[nodiscard]] HRESULT start() override;
  // Hands records out to free slots and consumes the loaded ones in
  // order, as long as either makes progress; a nested call returns at once.
  void step();
  // (records consumed, records in the bitmap).
  void progress(std::int32_t* done, std::int32_t* total) override;
  // "Totalling <field>...".
  void statusText(BSTR* out) override;
  void cancel() override;

  double sum() const { return sum_; }
  std::int32_t recordsRead() const { return recordsRead_; }
  std::string fieldName() const;
  // The most slots that were ever loading at once (tests).
  int mostInFlight() const { return mostInFlight_; }

 private:
  struct Slot {
    RECHDR* record = nullptr;
    RRECREQUEST* request = nullptr;
    TotalCommand* owner = nullptr;
    HRESULT status = 0;
    ConvCallbackNode* recordNode = nullptr;
    ConvCallbackNode* requestNode = nullptr;
    bool used = false;
  };

  bool handOut();
  bool consume();
  void fill(Slot* slot, std::uint32_t record);
  void empty(Slot* slot);
  void addField(Slot* slot);
  void finish(HRESULT status);
  static void onRecordStatus(void* user, std::uint32_t status);
  static void onRequestStatus(void* user, std::uint32_t status);

  LFCB* database_;
  BMCB* bitmap_;
  double sum_ = 0;
  std::uint32_t lastHandedOut_;
  Slot slots_[kSlots];
  int nesting_ = 0;
  bool allHandedOut_ = false;
  std::int32_t consumed_ = 0;
  std::int32_t handedOut_ = 0;
  std::int32_t recordCount_ = 0;
  std::int32_t recordsRead_ = 0;
  Format* format_;
  std::uint16_t field_;
  int mostInFlight_ = 0;
};

// The sum as dialog 28922 shows it: "%f" without trailing zeros or a
// trailing decimal point.
std::string TotalText(double sum);

// The words of a text that the rules take as numbers, added to *sum; text
// of any length is read in pieces.
void AddNumbersOfText(TermRules* rules, const char16_t* text, std::size_t length, double* sum,
                      std::u16string* pending);

// The Total command on a record window; applying it shows the dialog.
class TotalOperation final : public CommandOperation {
 public:
  TotalOperation(TotalCommand* command, WindowHandle window);
  void onSuccess() override;
  TotalCommand* command() const { return command_; }

 private:
  TotalCommand* command_;
  WindowHandle window_;
};

// Dialog 28922 over the window: 1 when Copy put the sum on the clipboard.
int RunTotalDialog(WindowHandle window, const TotalCommand& command);

// The operation for 40133 on the record window: E_UNEXPECTED without one,
// E_INVALIDARG for another command, E_OUTOFMEMORY; S_OK with the operation.
[[nodiscard]] HRESULT CreateTotalCommand(WindowHandle window, std::uint32_t commandId,
                                         TotalOperation** out);

// Registers the handler of 40133 (once; the program's wiring calls it).
void RegisterTotalHandler();

}  // namespace norvane::selection
