#pragma once
// The print job as a command: the records of a record set printed through
// a format onto a printer, fetched a few records ahead of printing, with
// the page renderer laying them out. The job may pause after each page to
// ask the user how to go on (the "Single-page printing" dialog) and, when
// the settings were changed for it, asks at the end whether to keep them
// in the format.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/PageRenderer.h"
#include "Client/Program/Source/formats/PrintRequest.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {
class PrinterDC;
namespace selection {
class LFCB;
class Scan;
}  // namespace selection
}  // namespace norvane

namespace norvane::formats {

// The profile right to print.
inline constexpr uint32_t kRightPrint = 0x100;
inline constexpr HRESULT kHresultNoPrintRight = static_cast<HRESULT>(0x80041215);

// Texts of the job.
inline constexpr uint32_t kTextPrintingPage = 29786;  // "Printing page %d"
inline constexpr uint32_t kTextPrintingStarts = 29749;
inline constexpr uint32_t kTextStoreChangedSettings = 29706;
inline constexpr uint32_t kTextPrintCaption = 29705;
inline constexpr uint32_t kSinglePageDialog = 10042;

// The "Single-page printing" dialog after page pagePrinted; the toolkit
// installs it. Without one the job goes on with all remaining pages.
using SinglePageDialog = PageRenderer::PauseAnswer (*)(WindowHandle owner, uint32_t pagePrinted);
void InstallSinglePageDialog(SinglePageDialog dialog);

// The records of a record set by position, fetched ahead: a ring of
// slots (five unless asked for more), position p in slot p mod the ring's
// size, each holding the record and its data request from the moment a
// position ahead of printing reaches it; requests go out for the five
// positions from the one asked for. A ring larger than a page keeps the
// records of the page for drawing it again.
class RecordSetSource final : public PrintRecordSource {
 public:
  static constexpr int kSlots = 5;
  RecordSetSource(Format* format, selection::Scan* records, selection::LFCB* database, int32_t end,
                  int slotCount = kSlots);
  ~RecordSetSource() override;
  RecordSetSource(const RecordSetSource&) = delete;
  RecordSetSource& operator=(const RecordSetSource&) = delete;
  TextGenerator* recordAt(int32_t position, Status* status) override;
  // Starts the requests of the positions after current while their slots
  // are free.
  void prefetch(int32_t current);
  // Asks for the records of count positions from first together, as far
  // as the ring holds them (the preview's page drawn the first time).
  void requestAhead(int32_t first, int32_t count);
  // Without a handler recordAt waits for a record's data. With one it
  // answers 238 while the data is on the way and arrived runs from the
  // message loop (never inside recordAt or a reply) once it has come; the
  // handler may destroy the source.
  void setArrivalHandler(std::function<void()> arrived) { arrived_ = std::move(arrived); }
  // With on, each record's shown pictures are loaded whole before it is
  // given out; a picture that fails skips its record.
  void setLoadPictures(bool on) { loadPictures_ = on; }
  // The set position a slot holds, -1 for none (tests).
  int32_t slotPosition(int slot) const { return slots_[size_t(slot)].position; }

 private:
  struct Slot {
    int32_t position = -1;
    selection::RECHDR* header = nullptr;
    RRECREQUEST* request = nullptr;
    DeferredConversation holder;
    bool picturesAsked = false;
    bool picturesFailed = false;
    std::vector<IRConv*> pictureLoads;  // references
    DeferredConversation pictureHolder;
  };
  Status completePictures(Slot* slot);
  Status complete(IRConv* conversation, DeferredConversation* holder);
  static void dataArrived(void* user, uint32_t status);
  void release(Slot* slot);
  bool fill(Slot* slot, int32_t position);
  Slot& slotOf(int32_t position) { return slots_[size_t(position) % slots_.size()]; }
  Format* format_;
  selection::Scan* records_;
  selection::LFCB* database_;
  int32_t end_;
  std::vector<Slot> slots_;
  std::function<void()> arrived_;
  bool arrivalPosted_ = false;
  bool loadPictures_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RealPrintCommand final : public Command {
 public:
  // spec (copied) or null: the format's own print data is fetched;
  // askToStore: the settings were changed for this job; pause: stop after
  // each page; fontSet (a use is taken) or null: the format's.
  RealPrintCommand(const PrintSpecification* spec, const PrintRequest& request, bool askToStore,
                   bool pause, FontSet* fontSet);
  ~RealPrintCommand() override;

  HRESULT start() override;
  // Writes the statement that repeats this print.
  void record(MacroRecorder* recorder) override;
  void interact(WindowHandle owner) override;
  bool needsInteraction() override { return waitingForUser_; }
  void cancel() override;
  void statusText(BSTR* out) override;
  void progress(int32_t* done, int32_t* total) override;

  // The command printing on dc, or null (the abort procedure's lookup).
  static RealPrintCommand* findByContext(DcHandle dc);
  // What the abort procedure does for dc: lets the user interface run
  // and answers 1 (printing goes on; cancelling is the command's own).
  static int abortProcedure(DcHandle dc);

  // The records come from source instead of the request's record set
  // (tests); not owned.
  void setRecordSource(PrintRecordSource* source) { source_ = source; }
  // The ID text the job prints with (kept by the job).
  void setIdText(std::string text) {
    idText_ = std::move(text);
    request_.idText = idText_.c_str();
  }
  const PrintSpecification& specification() const { return spec_; }
  uint32_t pageNumber() const { return renderer_ ? renderer_->pageNumber() : 0; }

 private:
  HRESULT beginJob();
  HRESULT runPages();
  // A record the page loop waits for has come: the loop goes on.
  void recordsArrived();
  void endJob(HRESULT status);
  void askToStoreSettings();

  PrintSpecification spec_;
  bool haveSpec_;
  PrintRequest request_;
  std::string idText_;
  bool askToStore_;
  bool pause_;
  FontSet* fontSet_;
  FontSet* printFonts_ = nullptr;
  PrinterDC* printer_ = nullptr;
  std::unique_ptr<PageTarget> target_;
  std::unique_ptr<PageRenderer> renderer_;
  std::unique_ptr<RecordSetSource> ownSource_;
  PrintRecordSource* source_ = nullptr;
  bool waitingForUser_ = false;
  bool finished_ = false;
  RealPrintCommand* nextLive_ = nullptr;
};

}  // namespace norvane::formats
