#pragma once
// The download and upload of a database file or a format file between its
// server and a file on this computer, and for format files the download of
// the database's and the related databases' macros into macro files.
//
// The two copies are compared by digests of 1 MB pieces, then of the 16 KB
// and 1 KB pieces of those that differ; only differing 1 KB pieces travel,
// plus the part beyond the common length (the tail transfer). At most two
// data messages and two 1 KB lists are in flight at a time.
//
// A download never writes into the chosen file: it patches a copy beside it
// (read from the original where the pieces are equal), pushes the copy to
// disk and renames it over the chosen file only when the whole file has
// arrived; a failure or a cancel removes the copy and leaves the chosen
// file as it was. Every size, offset and count the server gives is checked
// against the sizes it announced and the message that carries it; one that
// does not fit fails the command (0x800480E4).
//
// After an upload the server checks the file and may ask for its master
// password (challenge value 0 or 1: the first or second half of the
// password key) or its encryption key (2 the older cipher, 3 the current
// one); the key's material goes to the server only once its confirmation
// matches, and on a remote link only over TLS unless insecure connections
// are allowed.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RDownloadConv.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/service/shared/DownloadMessages.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
class RFORMATFILE;
namespace selection {
class LFCB;
}  // namespace selection

// Kinds of transfer.
inline constexpr int kDownloadDatabaseFile = 0;
inline constexpr int kDownloadFormatFile = 1;
inline constexpr int kUploadDatabaseFile = 2;
inline constexpr int kUploadFormatFile = 3;

// Option bits: the file itself, the database's macros, the related
// databases' macros.
inline constexpr std::uint32_t kDownloadOptionFile = 0x1;
inline constexpr std::uint32_t kDownloadOptionDatabaseMacros = 0x2;
inline constexpr std::uint32_t kDownloadOptionRelatedMacros = 0x4;
inline constexpr std::uint32_t kDownloadOptionsAll = 0x7;

// The format-file conversation's state flags after this client uploaded
// the format file; the upload gate lets 0x2 or 0x8 through.
inline constexpr std::uint32_t kFormatUploadedFlags = 0x4 | 0x8;
inline constexpr std::uint32_t kFormatUploadGateFlags = 0x2 | 0x8;

// A server value that does not fit what it announced or the message.
inline constexpr HRESULT kHresultDownloadProtocol = hresultFrom(0x800480E4u);
inline constexpr HRESULT kHresultDownloadDiskFull = hresultFrom(0x80070070u);
inline constexpr HRESULT kHresultDownloadShortRead = hresultFrom(0x80070026u);
inline constexpr HRESULT kHresultDownloadInvalidPassword = hresultFrom(0x80048023u);
inline constexpr HRESULT kHresultDownloadEncrypted = hresultFrom(0x80048030u);
inline constexpr HRESULT kHresultDownloadConfirmMismatch = hresultFrom(0x80048000u + 11202u);
inline constexpr HRESULT kHresultFormatNotFound = hresultFrom(0x80041202u);
// The largest data message a transfer takes: the server's blockSize must
// lie in 1 .. this.
inline constexpr std::uint32_t kDownloadBlockLimit = 1u << 20;

// The questions a transfer asks; each null member is the program's own
// dialog. Tests install answers.
struct DownloadPrompts {
  // "Confirm Upload" (28891): 1 with the typed password's key on OK.
  // again: an earlier password was refused.
  int (*masterPassword)(WindowHandle owner, bool isFormat, bool again,
                        std::uint8_t key[kPasswordKeyBytes]) = nullptr;
  // "Encrypted File" (10074): 1 with the key text on OK.
  int (*encryptionKey)(WindowHandle owner, std::string* keyText) = nullptr;
  // The success message (information icon) with the kind's title.
  void (*message)(WindowHandle owner, const std::u16string& text,
                  const std::u16string& caption) = nullptr;
};
void SetDownloadPrompts(const DownloadPrompts& prompts);

class DownloadCommand final : public Command, private DownloadReplyReceiver {
 public:
  // A database file (kind 0 or 2) or a format file (kind 1 or 3); takes a
  // use of the object. Options 1.
  DownloadCommand(selection::LFCB* database, bool isUpload);
  DownloadCommand(FormatFile* formatFile, bool isUpload);

  // E_INVALIDARG for null, E_OUTOFMEMORY when it cannot be copied.
  [[nodiscard]] HRESULT setPath(const char* path);
  [[nodiscard]] HRESULT setPath(const char16_t* path);
  void setOptions(std::uint32_t options) { options_ = options; }
  // Non-empty: the answer to the server's master-password challenge.
  void setMasterPassword(const char* text);
  // Non-empty: the answer to the server's key challenge.
  void setEncryptionKey(const char* text);
  // A run the user started (a menu command): its questions and its
  // success message are asked and shown from the frame's idle work,
  // whatever its sink says.
  void setInteractive(bool interactive) { interactive_ = interactive; }

  void record(MacroRecorder* recorder) override;
  [[nodiscard]] HRESULT start() override;
  void interact(WindowHandle owner) override;
  void cancel() override;
  bool needsInteraction() override;
  [[nodiscard]] HRESULT status() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

  int kind() const { return kind_; }
  bool isUpload() const { return isUpload_; }
  bool isFormat() const { return isFormat_; }
  std::uint32_t options() const { return options_; }
  const std::string& path() const { return path_; }
  // The copy a download patches (beside the chosen file).
  std::string copyPath() const { return path_ + ".download"; }
  // The most data messages and 1 KB lists that were in flight at once.
  std::uint32_t peakOutstandingData() const { return peakData_; }
  std::uint32_t peakOutstandingChecks() const { return peakChecks_; }
  std::uint32_t passwordAttempts() const { return passwordAttempts_; }

 protected:
  ~DownloadCommand() override;

 private:
  struct CheckItem {
    std::uint64_t offset;
    wire::DownloadDigest digest;
  };
  struct TailRequest {
    std::uint64_t offset;
    std::uint32_t count;
  };

  DownloadCommand(int kind, FormatFile* formatFile, selection::LFCB* database);
  IRConv* fileConversation() const;
  RFORMATFILE* formatConversation() const;

  void onDownloadReply(RDownloadConv* conversation, std::uint16_t code,
                       const wire::MessageReader& message) override;
  static void onConversationStatus(void* user, std::uint32_t status);

  [[nodiscard]] HRESULT openFiles();
  [[nodiscard]] HRESULT onStart(const wire::MessageReader& message);
  [[nodiscard]] HRESULT sendLargeDigests();
  [[nodiscard]] HRESULT onMiddleDigests(const wire::MessageReader& message);
  [[nodiscard]] HRESULT runSmallStage();
  [[nodiscard]] HRESULT onSmallBlocks(const wire::MessageReader& message);
  [[nodiscard]] HRESULT onWantedBlocks(const wire::MessageReader& message);
  [[nodiscard]] HRESULT runTail();
  [[nodiscard]] HRESULT onTailData(const wire::MessageReader& message);
  [[nodiscard]] HRESULT onTailAcknowledged();
  [[nodiscard]] HRESULT endFilePhaseIfDone();
  [[nodiscard]] HRESULT finishDownloadedFile();
  [[nodiscard]] HRESULT onChallenge(const wire::MessageReader& message);
  [[nodiscard]] HRESULT answerMasterPassword(const std::uint8_t key[kPasswordKeyBytes]);
  [[nodiscard]] HRESULT answerEncryptionKey(const std::string& keyText);
  [[nodiscard]] HRESULT onConfirm(const wire::MessageReader& message);
  [[nodiscard]] HRESULT send(std::uint16_t code, const std::vector<std::uint8_t>& message);

  // Reads count bytes of the local file at offset; false on a short read.
  bool readLocal(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count);
  [[nodiscard]] HRESULT writeCopy(std::uint64_t offset, const std::uint8_t* data,
                                  std::uint64_t count);
  [[nodiscard]] HRESULT digestLocal(std::uint64_t offset, std::uint64_t length,
                                    wire::DownloadDigest* digest);
  void takeEqualBytes(const wire::MessageReader& message);

  // The macro phase runs from the frame's message loop, never inside a
  // conversation's callback.
  void deferMacroPhase();
  void runMacroPhase();
  [[nodiscard]] HRESULT writeMacros(std::uint32_t which);
  static void onMacroListStatus(void* user, std::uint32_t status);

  // Ends the command with a failure: the conversation let go, the copy
  // removed.
  void fail(HRESULT status);
  void finish(HRESULT status);
  void releaseConversation();
  void closeFiles(bool keepCopy);
  bool mayAsk() { return interactive_ || sinkCanInteract(); }

  int kind_;
  bool isFormat_;
  bool isUpload_;
  FormatFile* formatFile_;
  selection::LFCB* database_;
  std::string path_;
  std::uint32_t options_ = kDownloadOptionFile;
  std::uint32_t pendingOptions_ = 0;
  int phase_ = 0;

  OsFile* local_ = nullptr;
  OsFile* copy_ = nullptr;
  bool copyMade_ = false;
  std::uint64_t localSize_ = 0;
  std::uint64_t serverSize_ = 0;
  std::uint64_t commonLength_ = 0;
  std::uint32_t blockSize_ = 0;
  std::uint64_t position_ = 0;
  bool started_ = false;
  std::uint32_t outstandingData_ = 0;
  std::uint32_t outstandingChecks_ = 0;
  std::uint32_t peakData_ = 0;
  std::uint32_t peakChecks_ = 0;
  std::uint64_t progressDone_ = 0;
  std::uint64_t progressTotal_ = 0;
  std::vector<CheckItem> checkItems_;
  std::size_t checkNext_ = 0;
  bool middleListEnded_ = false;
  // The data messages in flight, in the order they were sent.
  std::vector<TailRequest> tailRequests_;

  RDownloadConv* conversation_ = nullptr;
  ConvCallbackNode* callbackNode_ = nullptr;
  IRConv* macroList_ = nullptr;
  ConvCallbackNode* macroListNode_ = nullptr;
  std::uint32_t macroWhich_ = 0;
  bool macroListArrived_ = false;

  bool endSent_ = false;
  bool checking_ = false;
  bool reported_ = false;
  bool interactive_ = false;
  bool askMasterPassword_ = false;
  bool askEncryptionKey_ = false;
  bool masterPasswordGiven_ = false;
  std::uint8_t masterPasswordKey_[kPasswordKeyBytes] = {};
  bool encryptionKeyGiven_ = false;
  std::string encryptionKeyText_;
  std::vector<std::uint8_t> challenge_;
  std::uint16_t challengeValue_ = 0;
  std::uint32_t passwordAttempts_ = 0;
  std::uint32_t keyAttempts_ = 0;
  bool keyAnswered_ = false;
  DatabaseKey uploadedKey_;
};

}  // namespace norvane
