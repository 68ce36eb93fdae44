/*
 * Runs one duplicate search as a conversation with the server and turns the answer into record
 * tags. start() makes two empty bitmaps, wraps them in receivers and gives these to an RDEDUP
 * request with the selection, sequence, adjacency and field specs. The replies fill the bitmaps,
 * and onSuccess() writes them to the database as tags and tells the frame. The bitmaps exist
 * before the records are counted, so a selection of fewer than two records succeeds with both
 * empty. A failed conversation clears them.
 */
#include "Client/Program/Source/frame/dedup/DedupCommand.h"

#include <utility>

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/dedup/DedupFields.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DeduplicateRequest.h"
#include "Client/Program/Source/serverlink/SelectionObjects.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

// Windows showing the database redraw their records' tags (record 0: all).
constexpr std::uint32_t kDatabaseRecordsChanged = 1035;

// A sequence as the duplicate search orders by it.
class SequenceKeys final : public SelectionDescriptor {
 public:
  explicit SequenceKeys(const selection::FieldSpec& sequence)
      : kind_(sequence.kind()), items_(sequence.wireEntries()) {}
  int kind() const override {
    // A one-field sequence without entries reports kNone, so kSingle comes only with an entry that
    // value() and flag() can read.
    switch (kind_) {
      case selection::FieldSpec::kOneField:
        return items_.empty() ? kNone : kSingle;
      case selection::FieldSpec::kAllFields:
        return kCustomSequence;
      case selection::FieldSpec::kList:
        return kList;
      default:
        return kNone;
    }
  }
  std::uint16_t value() const override {
    // The first entry holds the field number in its low 15 bits and the descending mark in the top
    // bit: 0x8003 gives 3 here and true from flag().
    return items_.empty() ? 0 : static_cast<std::uint16_t>(items_[0] & 0x7FFF);
  }
  bool flag() const override { return !items_.empty() && (items_[0] & 0x8000) != 0; }
  const std::vector<std::uint16_t>& items() const override { return items_; }

 private:
  int kind_;
  std::vector<std::uint16_t> items_;
};

}  // namespace

DedupCommand::DedupCommand(FormatFile* formatFile, selection::LFCB* database,
                           selection::BMCB* selection)
    : formatFile_(formatFile), database_(database), selection_(selection) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  selection::LFCB::safeAddRef(database_);
  if (selection_ != nullptr) selection::BMCB::addRef(selection_);
}

DedupCommand::~DedupCommand() {
  // The request, which the base lets go, holds its own uses of the
  // holders; no reply reaches them in between.
  if (foundHolder_ != nullptr) foundHolder_->release();
  if (groupHolder_ != nullptr) groupHolder_->release();
  selection::BMCB::release(found_);
  selection::BMCB::release(groupFlags_);
  selection::BMCB::release(selection_);
  selection::LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
}

// The field list is quoted here, while the sequence writes its own quotes. A finished statement
// reads Records.Deduplicate "Title=CA2+1,Date",10,"+Title".
void DedupCommand::record(MacroRecorder* recorder) {
  if (recorder == nullptr || recorder->notRecording()) return;
  recorder->appendText("Records.Deduplicate ");
  recorder->appendQuotedAnsi(DedupFieldsText(fieldSpecs_, formatFile_).c_str());
  recorder->appendText(",");
  recorder->appendText(std::to_string(adjacency_).c_str());
  recorder->appendText(",");
  sequence_.writeMacroText(recorder, formatFile_);
  recorder->endStatement(0);
}

HRESULT DedupCommand::start() {
  found_ = selection::BMCB::create();
  groupFlags_ = selection::BMCB::create();
  if (found_ == nullptr || groupFlags_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  const std::uint32_t count = selection::BMCB::countUpTo(selection_, selection::BMCB::kNoRecord);
  if (count < 2) {
    setStatus(S_OK);
    return S_OK;
  }
  ROpenDataFile* dataFile = database_ != nullptr ? database_->conversation : nullptr;
  // found_ receives the record numbers of the duplicates. groupFlags_ receives positions among
  // those duplicates, counted from 0, at which a group begins: with found records 2, 5, 7, 8, 11
  // and flags 0 and 3, the groups begin at 2 and 8.
  foundHolder_ = new selection::BitmapReceiver(found_);
  groupHolder_ = new selection::BitmapReceiver(groupFlags_);
  if (dataFile == nullptr || foundHolder_ == nullptr || groupHolder_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  progress_.setTotal(static_cast<std::int32_t>(count));
  // The selection is tied to this conversation before serverCopy() is read for the request below;
  // keep that order.
  selection::BMCB::tieToDatabase(selection_, dataFile);
  RDEDUP* request = nullptr;
  const SequenceKeys keys(sequence_);
  const Status started = RDEDUP::start(
      &request, foundHolder_, groupHolder_, dataFile, selection_->serverCopy(), keys, adjacency_,
      static_cast<std::uint32_t>(fieldSpecs_.size()), fieldSpecs_.data(), &progress_);
  return follow(started, request);
}

// Replies may have filled part of a bitmap before the failure, so both are emptied and found() and
// groupFlags() show no half result.
void DedupCommand::onConversationFailed() {
  selection::BMCB::clear(found_, true);
  selection::BMCB::clear(groupFlags_, true);
}

void DedupCommand::statusText(BSTR* out) {
  // text() hands over a use, which is released below. The caller gets a BSTR of its own, or null
  // when there is no text to show.
  SharedText* text = progress_.text();
  *out = text != nullptr && !text->isSharedEmpty() ? SysAllocString(text->text()) : nullptr;
  if (text != nullptr) text->release();
}

SharedText* DedupCommand::description() { return descriptionFromString(kStringDeduplicating); }

void DedupCommand::onSuccess() {
  ROpenDataFile* dataFile = database_ != nullptr ? database_->conversation : nullptr;
  // Without an open data file there are no tags to change, and no redraw is asked for either.
  if (dataFile == nullptr) return;
  // Both colours are emptied even when nothing was found.
  // A database nothing was tagged in yet has no tag lists to fill.
  if (LLFCB* localFile = selection::ClientLocalDataFile(); localFile != nullptr) {
    (void)dataFile->tagCursor(localFile, ROpenDataFile::kBothTagColours);
  }
  // The command has ended: a tag the local file cannot hold leaves the
  // others as they were marked.
  (void)dataFile->setTagsFromBitmaps(found_, groupFlags_);
  const WindowHandle frame = Startup().frameWindow;
  if (frame != 0) {
    // Sent, not posted: the frame handles it before this returns, while the command still holds
    // its use of the database whose address is passed.
    SendMessage(frame, kDatabaseRecordsChanged, reinterpret_cast<WParam>(database_), 0);
  }
}

}  // namespace norvane
