#pragma once
// The interface through which long operations report progress and learn of
// a cancel: the progress dialog, the status-bar strip and the command
// status part implement it, and the modal command loop drives it. The 29
// operations keep their order. The base answers 0 for peekCancelClick and
// isCancelled and does nothing for cancel and showLater; a display supplies
// the rest.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

// The format file that names the fields of index terms (formats code).
class FormatFile;

class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // A waiting Cancel click or mouse message of the display into *message.
  virtual int peekCancelClick(Msg* message, int remove) {
    (void)message, (void)remove;
    return 0;
  }
  virtual int canCancel() = 0;
  virtual int isCancelled() { return 0; }
  virtual void cancel() {}
  virtual void begin(std::uint32_t stringId) = 0;
  virtual void end() = 0;
  virtual int isActive() = 0;
  virtual WindowHandle window() = 0;
  virtual void resetState() = 0;
  // Mode 2: term texts arrive as plain text.
  virtual void setMode(std::int32_t mode) = 0;
  virtual void setFormatFile(FormatFile* formatFile) = 0;
  // Returns the previous owner.
  virtual WindowHandle setOwner(WindowHandle owner) = 0;
  virtual void setTotal(std::int32_t total) = 0;
  // -1 means complete.
  virtual void setDone(std::int32_t done) = 0;
  virtual void showLater() {}
  // Each returns the previous state.
  virtual int show(int visible) = 0;
  virtual int showBar(int visible) = 0;
  virtual int showCancel(int visible) = 0;
  // The user-interface string as a printf format for the arguments.
  virtual void setTextFormat(std::uint32_t stringId, ...) = 0;
  virtual void setText(const char* text) = 0;
  virtual void setTitleFromDialog(std::uint32_t dialogId) = 0;
  // A term of an index (length bytes), or plain text for length -3.
  virtual void setTermText(const std::uint8_t* bytes, std::int32_t length) = 0;
  // Copies the shown text into buffer (when not null); returns its length.
  virtual int getText(char* buffer) = 0;
  // Reports when due (or forced); a code above 0 is a button pressed.
  virtual int report(int force) = 0;
  virtual void restartTimer() = 0;
  virtual int reportDue() = 0;
  virtual int pumpMessages() = 0;
  virtual void placeOver(WindowHandle dialog, int controlId, int toTop) = 0;
};

// The application's own progress display (the status-bar strip), for the
// waits that report on it; installed by the user interface, null until
// then and while there is none.
using ApplicationProgressQuery = ProgressDisplay* (*)();
void InstallApplicationProgress(ApplicationProgressQuery query);
ProgressDisplay* ApplicationProgress();

}  // namespace norvane
