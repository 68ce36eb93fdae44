/*
 * Collects what a scan reports and passes it on to the owning command, without any window of its
 * own. Term texts are formatted through the installed hooks and kept in a fixed buffer; done and
 * total are kept for the owner to read. setDone and report call the owner's complete, and its
 * status is read back to learn of a cancel. The display calls that would need a window do nothing
 * or return a fixed value or their argument.
 */
#include "Client/Program/Source/services/commands/CommandStatus.h"

#include <cstring>

#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"

namespace norvane {

namespace {

// Shared by every CommandStatus. A format file is released through the hooks installed at that
// moment, so they must stay in place while a part holds one.
TermTextHooks g_hooks = {nullptr, nullptr, nullptr};

// The field codes of index terms: 27 stands for field 0, and the codes
// above it are one higher than their field numbers.
int fieldOfCode(int code) {
  if (code == 27) return 0;
  return code > 27 ? code - 1 : code;
}

}  // namespace

void InstallTermTextHooks(const TermTextHooks* hooks) {
  g_hooks = hooks != nullptr ? *hooks : TermTextHooks{nullptr, nullptr, nullptr};
}

bool FormatIndexTermText(char* out, int size, const std::uint8_t* bytes, int length,
                         FormatFile* formatFile) {
  if (g_hooks.formatTermText == nullptr || bytes == nullptr || length < 1) return false;
  int code = bytes[0];
  int used = 1;
  if (code >= 0x80) {
    if (length < 2) return false;  // a two-byte field code cut short
    // Seven bits come from each byte, the high ones first: 0x81 0x05 gives 1 * 128 + 5 = 133,
    // which fieldOfCode turns into field 132.
    code = ((bytes[0] & 0x7F) << 7) | (bytes[1] & 0x7F);
    used = 2;
  }
  g_hooks.formatTermText(out, size, fieldOfCode(code), bytes + used, length - used, formatFile);
  return true;
}

CommandStatus::CommandStatus(Command* owner) : owner_(owner) {}

CommandStatus::~CommandStatus() { setFormatFile(nullptr); }

SharedText* CommandStatus::text() const { return SharedText::createFromAnsi(termText_); }

void CommandStatus::get(std::int32_t* done, std::int32_t* total) const {
  if (done != nullptr) *done = done_;
  if (total != nullptr) *total = total_;
}

bool CommandStatus::ownerCancelled() const { return owner_->status() == kHresultCancelled; }

int CommandStatus::peekCancelClick(Msg* message, int remove) {
  (void)message, (void)remove;
  return 0;
}

int CommandStatus::canCancel() { return 0; }

// Stays 0 even when the owner has been cancelled; report and pumpMessages give that answer.
int CommandStatus::isCancelled() { return 0; }

void CommandStatus::cancel() {}

void CommandStatus::begin(std::uint32_t stringId) { (void)stringId; }

void CommandStatus::end() {}

int CommandStatus::isActive() { return 0; }

WindowHandle CommandStatus::window() { return 0; }

void CommandStatus::resetState() { state_ = 3; }

void CommandStatus::setMode(std::int32_t mode) { mode_ = mode; }

void CommandStatus::setFormatFile(FormatFile* formatFile) {
  // The new reference first: setting the same file again keeps it.
  if (formatFile != nullptr && g_hooks.addRef != nullptr) g_hooks.addRef(formatFile);
  if (formatFile_ != nullptr && g_hooks.release != nullptr) g_hooks.release(formatFile_);
  formatFile_ = formatFile;
}

WindowHandle CommandStatus::setOwner(WindowHandle owner) { return owner; }

void CommandStatus::setTotal(std::int32_t total) { total_ = total; }

void CommandStatus::setDone(std::int32_t done) {
  done_ = done;
  // done_ is stored first, so a sink that asks for the progress while being told sees the new
  // value.
  owner_->complete();
}

void CommandStatus::showLater() {}

int CommandStatus::show(int visible) { return visible; }

int CommandStatus::showBar(int visible) { return visible; }

int CommandStatus::showCancel(int visible) { return visible; }

void CommandStatus::setTextFormat(std::uint32_t stringId, ...) { (void)stringId; }

void CommandStatus::setText(const char* text) { (void)text; }

void CommandStatus::setTitleFromDialog(std::uint32_t dialogId) { (void)dialogId; }

void CommandStatus::setTermText(const std::uint8_t* bytes, std::int32_t length) {
  // Emptied first, so each early return below leaves an empty text and not the previous term.
  termText_[0] = '\0';
  if (bytes == nullptr || length == 0) return;
  // kPlainText is negative, so it must be recognised before negative lengths are turned away.
  if (length == kPlainText) {
    std::strncpy(termText_, reinterpret_cast<const char*>(bytes), kTermTextBytes);
    // strncpy writes no terminator when the text fills all 128 bytes.
    termText_[kTermTextBytes] = '\0';
    return;
  }
  if (length < 0) return;
  // The limit counts the field code too: 201 bytes with a one-byte code keep 127 bytes of term.
  if (length > kTermTextBytes) length = kTermTextBytes;
  if (mode_ == kModePlainTerms || g_hooks.formatTermText == nullptr) {
    std::memcpy(termText_, bytes, static_cast<std::size_t>(length));
    termText_[length] = '\0';
    return;
  }
  // The buffer has 129 bytes, room for 128 characters and the terminator.
  if (!FormatIndexTermText(termText_, sizeof termText_, bytes, length, formatFile_)) return;
  termText_[kTermTextBytes] = '\0';
}

int CommandStatus::getText(char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
  return 0;
}

int CommandStatus::report(int force) {
  (void)force;
  owner_->complete();
  // Restarted after the owner was told, so time spent in its sink does not count towards the next
  // interval. The cancel check also comes after it and sees a cancel made during the report.
  restartTimer();
  return ownerCancelled() ? 1 : 0;
}

void CommandStatus::restartTimer() { lastReport_ = GetTickCount(); }

// The unsigned difference stays right when the tick count wraps. Exactly 200 ms is not yet due,
// 201 is.
int CommandStatus::reportDue() { return GetTickCount() - lastReport_ > kReportIntervalMs ? 1 : 0; }

int CommandStatus::pumpMessages() {
  // A dispatched message can lead back here; the inner call leaves the queue to the outer loop.
  if (pumping_) return 0;
  pumping_ = true;
  Msg msg;
  // Asked before each message, so a cancel made by a dispatched one ends the loop and leaves the
  // rest queued.
  while (!ownerCancelled() && PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
    if (msg.message == kMsgQuit) {
      // The program is quitting: leave the quit for its own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // Without leaving the loop, the next PeekMessage would fetch the quit just posted, over and
      // over.
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  pumping_ = false;
  return ownerCancelled() ? 2 : 0;
}

void CommandStatus::placeOver(WindowHandle dialog, int controlId, int toTop) {
  (void)dialog, (void)controlId, (void)toTop;
}

}  // namespace norvane
