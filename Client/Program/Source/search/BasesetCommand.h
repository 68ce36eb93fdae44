#pragma once
// The baseset of an open database (the bitmap of its live records) fetched
// by a command, and the start of a selection the server evaluates. Both
// fill a BMCB from the server's packed bitmap data through one small
// receiver.
//
// REQUIRES: the UI thread; the server link calls back on it.

#include <cstdint>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Client/Program/Source/serverlink/SelectionRequests.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane::selection {

// Loads the packed bitmap bodies a request receives into its bitmap (no use
// taken: the creator keeps the bitmap alive while the request lives).
class BitmapReceiver final : public ServerSink {
 public:
  explicit BitmapReceiver(BMCB* target) : target_(target) {}
  // BMCB::loadPacked's status.
  int receive(const void* data, std::size_t length) override;

 private:
  BMCB* target_;
};

// Asks the database's server for the baseset (C_BITMAP_BASESET) and keeps
// the answer in `baseset` for the command's owner.
class BasesetCommand final : public Command {
 public:
  // No use of the database conversation is taken: its owner keeps it open
  // while the command lives.
  explicit BasesetCommand(ROpenDataFile* database);
  ~BasesetCommand() override;

  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  // "Please wait".
  void statusText(BSTR* out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // The live records once the command has completed with 0; empty on a
  // failure. Null before start.
  BMCB* baseset() const { return baseset_; }

 private:
  static void onRequestStatus(void* user, std::uint32_t status);

  ROpenDataFile* database_;
  RBITMAP* request_ = nullptr;
  ConvCallbackNode* callbackNode_ = nullptr;
  BitmapReceiver* receiver_ = nullptr;
  BMCB* baseset_ = nullptr;
};

// Starts a selection on the server. Without either bitmap and with kind 0
// there is nothing to do: 600 and nothing sent. Otherwise the given bitmaps
// get server copies on the database's server, the result (or, without one,
// the base bitmap) receives the server's answer, and RSELECTION::start's
// status is returned with the request in *out (one reference). 255 when
// memory runs out.
[[nodiscard]] Status RequestServerSelection(RSELECTION** out, int kind,
                                            const SelectionSearch& condition,
                                            ROpenDataFile* database, IRConv* format, BMCB* base,
                                            BMCB* result, RSELECTION::PreviewCallback progress,
                                            void* callbackData, ProgressDisplay* display);

}  // namespace norvane::selection
