#pragma once
// The commands that open a format file and load one of its layouts for the
// Open road, the record window and automation, over the format-file
// conversation (RFORMATFILE) and the format conversation (RFORMAT); and the
// synchronous load of dialogs and printing. An open format file and a
// loaded layout are shared: a command that finds one takes a reference and
// the request's status, so a second command completes at once when the
// first request is done.
//
// UI thread only: the requests' status callbacks arrive there.

#include <cstdint>
#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/serverlink/MessageCache.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"

namespace norvane {
class RFORMATFILE;
class RFORMAT;
struct ConvCallbackNode;
}  // namespace norvane

namespace norvane::formats {

inline constexpr HRESULT kHresultFormatNotFound = hresultFrom(0x80041202u);
inline constexpr HRESULT kHresultNoFormatFileName = hresultFrom(0x80041203u);
// The synchronous load's status for no format file, a name too long or no
// loaded layout when only loaded ones are wanted.
inline constexpr Status kStatusLayoutNotFound{32};
// A layout name this long (or longer) is refused.
inline constexpr std::size_t kLayoutNameRefused = 64;

// The server errors of a format-file open that get texts saying which
// side failed: 10 file not found, 11 access denied, 13 folder not found,
// 15 create denied; others are returned unchanged.
[[nodiscard]] HRESULT ReplaceFormatFileOpenFailure(HRESULT status, bool onServer);
// The name begins with "norvane:" in any case.
bool IsServerAddress(const char* name);

// How the command opens a new format file; tests route it to a server of
// their own. Null restores FormatFile::open.
using FormatFileOpenRoute = int32_t (*)(FormatFile* file, const char* name, const uint8_t* digest,
                                        uint32_t openArgument, const MessageCache* context,
                                        RFORMATFILE** out);
void SetFormatFileOpenRoute(FormatFileOpenRoute route);

class FormatFileCommand final : public ::norvane::FormatFileCommand {
 public:
  FormatFileCommand();
  ~FormatFileCommand() override;

  // 0x80041203 without a name (or one that is no address); else the
  // status (0x41200 while pending).
  [[nodiscard]] HRESULT start() override;
  // While pending: the request is let go and the command ends with
  // 0x80041206.
  void cancel() override;
  SharedText* description() override;
  ULONG AddRef() override;
  ULONG Release() override;

  // The reply read from a workspace, handed to the open.
  MessageCache& context() { return context_; }
  FormatFile* formatFile() const { return file_; }
  RFORMATFILE* request() const { return request_; }

 private:
  static void onStatus(void* user, std::uint32_t status);
  void finish(std::uint32_t status);
  void detach();

  std::string canonical_;
  FormatFile* file_ = nullptr;
  RFORMATFILE* request_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  MessageCache context_;
  bool startedNew_ = false;
  bool starting_ = false;
};

class FormatCommand final : public ::norvane::FormatCommand {
 public:
  FormatCommand();
  ~FormatCommand() override;

  // 0x80041202 for a name of 64 characters or more, E_POINTER without a
  // format file; else the status (0x41200 while pending).
  [[nodiscard]] HRESULT start() override;
  // While pending: the request is let go; in every case the command ends
  // with 0x80041206.
  void cancel() override;
  // "Loading format", the name in double quotes when it has one, "...".
  SharedText* description() override;

  // The name converted to the ANSI code page (null: the unnamed layout).
  [[nodiscard]] HRESULT setNameW(const char16_t* name);
  // The Open command allows an empty layout: a layout that does not exist
  // (or fails to load) becomes the empty default one.
  void allowEmptyLayout(bool allowed) { emptyAllowed_ = allowed; }
  MessageCache& context() { return context_; }
  Format* layout() const { return layout_; }
  RFORMAT* request() const { return request_; }
  // The empty default layout stands for one that failed to load (not for
  // one that does not exist).
  bool emptyAfterFailure() const { return emptyAfterFailure_; }

 private:
  static void onStatus(void* user, std::uint32_t status);
  void finish(std::uint32_t status);
  void detach();
  // The layout becomes the empty default one, excluded from lookups.
  void makeEmpty(bool afterFailure);

  Format* layout_ = nullptr;
  RFORMAT* request_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  MessageCache context_;
  bool emptyAllowed_ = false;
  bool emptyAfterFailure_ = false;
  bool starting_ = false;
};

// What receives the layout a FormatCommandOperation loaded: the window
// object of the record window that asked (Change Format).
class FormatTarget {
 public:
  virtual void takeLayout(Format* layout) = 0;

 protected:
  ~FormatTarget() = default;
};

// Runs a FormatCommand on behalf of a caller (the operation looks like the
// command it wraps) and, when it succeeds, hands the loaded layout to the
// target when one is set.
class FormatCommandOperation final : public CommandOperation {
 public:
  // Takes a reference on the command (not null).
  explicit FormatCommandOperation(FormatCommand* command);
  void setTarget(FormatTarget* target) { target_ = target; }
  FormatCommand* formatCommand() const { return command_; }
  void onSuccess() override;

 private:
  FormatCommand* command_;
  FormatTarget* target_ = nullptr;
};

// The synchronous load: 32 without a format file or for a name longer than
// 63 characters; a loaded layout is returned with one more reference; with
// onlyExisting set and none loaded, 32. Else the layout is loaded and
// waited for: on failure it is released and the status returned, on
// success it keeps its request. 255 when memory runs out.
[[nodiscard]] Status LoadFormatOrTemplate(FormatFile* file, const char* name, Format** out,
                                          bool onlyExisting);
// The same with the only-existing flag set.
[[nodiscard]] Status LoadExistingFormat(FormatFile* file, const char* name, Format** out);

}  // namespace norvane::formats
