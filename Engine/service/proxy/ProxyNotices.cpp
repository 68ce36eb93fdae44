// The notices the engine sends to every conversation on a file, whatever
// client holds it: size changes, rebuilds and description changes.

#include "Engine/service/ClientReplies.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"

namespace norvane::engine {
namespace {

// An open conversation that is already finished is left out as well, so a notice does not go to
// one that is on its way out.
bool Counts(const ConvObject& o) { return o.isOpen() && !o.isFinishedAtAll(); }

// Calls fn for every open data-file conversation on file, the halves of
// database conversations included.
template <typename Fn>
void ForEachDataFileConversation(DataFile* file, Fn fn) {
  // A database conversation is a pair of halves under one type, so its data-file half is reached
  // through the pair. The type is compared before each cast because static_cast itself checks
  // nothing.
  ForEachConversation([&](ConvObject& o) {
    if (!Counts(o)) return;
    ProxyLFCB* database = nullptr;
    if (o.type() == kConvTypeDataFile) database = static_cast<ProxyLFCB*>(&o);
    if (o.type() == kConvTypeDatabase)
      database = static_cast<ProxyDATABASE&>(o).databaseHalf_.get();
    // Counts looked at the outer conversation; a half has an open state of its own and may be
    // absent, so both are tested again here. Files are matched by object, not by path.
    if (database != nullptr && database->isOpen() && database->dataFile_ == file) fn(*database);
  });
}

// The same for the format-file conversations whose current-profile record
// is on the format file's data file (a reloaded format file object is still
// that format file).
template <typename Fn>
void ForEachFormatFileConversation(const DataFile* formatData, Fn fn) {
  ForEachConversation([&](ConvObject& o) {
    if (!Counts(o)) return;
    ProxyFMTFILE* format = nullptr;
    if (o.type() == kConvTypeFormatFile) format = static_cast<ProxyFMTFILE*>(&o);
    if (o.type() == kConvTypeDatabase) format = static_cast<ProxyDATABASE&>(o).formatHalf_.get();
    // Without the null test on formatData, a conversation whose dataFile() is null would match a
    // null argument and receive a notice about nothing.
    if (format != nullptr && format->isOpen() && formatData != nullptr &&
        format->dataFile() == formatData) {
      fn(*format);
    }
  });
}

// A notice is one-way: the result of SendCopy is not looked at, and the callers go on to the next
// conversation.
void SendTo(ConvObject& to, const std::vector<uint8_t>& reply) {
  SendCopy(to.client(), reply.data(), reply.size());
}

}  // namespace

// Size notices are one-shot. A conversation asks by having kPendingFileSizeAsked set in
// pending_[0], and one change uses that request up; a second change stays silent until the bit is
// set again.
void NotifyFileSizeChanged(DataFile* file) {
  if (file == nullptr) return;
  ForEachDataFileConversation(file, [](ProxyLFCB& database) {
    if ((database.pending_[0] & kPendingFileSizeAsked) == 0) return;
    database.pending_[0] &= static_cast<uint8_t>(~kPendingFileSizeAsked);
    SendTo(database, wire::BuildNoticeReply(wire::S_FILESIZE_CHANGED, database.number()));
  });
  // The loop has just used up the requests of the open conversations on this file, so the file's
  // own watch flag is dropped with them.
  file->sizeWatched_ = false;
}

// Unlike a size change, this goes out without having been asked for; pending_ is not consulted.
void NotifyRebuilding(DataFile* file, uint8_t status) {
  if (file == nullptr) return;
  ForEachDataFileConversation(file, [status](ProxyLFCB& database) {
    SendTo(database, wire::BuildRebuildingReply(database.number(), status));
  });
}

// The recipients are the conversations on file, while the generation they are told may come from
// another file: generationOf if given, otherwise file itself. It is read once before the loop, so
// the recipients get the same value.
void NotifyRebuilt(DataFile* file, uint8_t status, DataFile* generationOf) {
  if (file == nullptr) return;
  wire::Digest20 generation{};
  DataFile::readGeneration(generationOf != nullptr ? generationOf : file, generation.data());
  ForEachDataFileConversation(file, [&](ProxyLFCB& database) {
    SendTo(database, wire::BuildRebuiltReply(database.number(), status, generation));
  });
  file->sizeWatched_ = false;
}

void NotifyFormatFileRebuilding(FmtFile* formatFile, uint8_t status) {
  if (formatFile == nullptr) return;
  ForEachFormatFileConversation(formatFile->file_, [status](ProxyFMTFILE& format) {
    SendTo(format, wire::BuildRebuildingReply(format.number(), status));
  });
}

// No generation is read for a format file; the digest field of the reply goes out as zeros.
void NotifyFormatFileRebuilt(FmtFile* formatFile, uint8_t status) {
  if (formatFile == nullptr) return;
  ForEachFormatFileConversation(formatFile->file_, [status](ProxyFMTFILE& format) {
    SendTo(format, wire::BuildRebuiltReply(format.number(), status, wire::Digest20{}));
  });
}

// The flag means "tell me about the next change". Example: A and B both have it and A sets the
// description. B is told and loses its flag, A keeps its own. If A sets it again, B hears nothing
// until its flag is set once more, for instance by B calling this as the setter.
void NotifyDescriptionChanged(ProxyFMTFILE* setter) {
  if (setter == nullptr) return;
  setter->fmtState_ |= kFmtStateDescriptionAsked;
  ForEachFormatFileConversation(setter->dataFile(), [setter](ProxyFMTFILE& format) {
    // The setter had its flag set just above, so without this test it would be told of its own
    // change and lose the flag.
    if (&format == setter || (format.fmtState_ & kFmtStateDescriptionAsked) == 0) return;
    format.fmtState_ &= ~kFmtStateDescriptionAsked;
    SendTo(format, wire::BuildNoticeReply(wire::S_DESCRIPTION_CHANGED, format.number()));
  });
}

}  // namespace norvane::engine
