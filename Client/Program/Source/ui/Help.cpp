/*
 * Finds the help file for the user-interface language, makes a local copy when it lies on a
 * network file system, and passes help requests to a HelpViewer. g_help holds the state of the
 * run: the path, found on first use and then kept, the viewer, and the F1 hook with its receiver
 * window. F1 in a dialog or menu goes from HelpKeyHook through PostHelpRequest to the receiver,
 * while the Show functions call the viewer directly. UseHelpFile replaces the path and drops what
 * was derived from it. The getting-started document is searched by language in the same way but is
 * not copied.
 */
#include "Client/Program/Source/ui/Help.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

// Magic numbers of statfs for the network file systems; FUSE mounts are
// told apart by the type the mount table gives them.
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
// Cast to long because IsRemoteFile casts f_type to long too, so the two still match where long
// has 32 bits and the value turns negative.
constexpr long kCifsMagic = static_cast<long>(0xFF534D42u);
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42u);
constexpr long kV9fsMagic = 0x01021997;
constexpr long kFuseMagic = 0x65735546;
constexpr std::size_t kCopyPiece = 2000;

// stat follows symbolic links, so a link to a regular file counts, while a folder of that name
// does not.
bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file system type of the mount that holds path, from the mount table
// (the longest mount point that is a prefix of the path).
std::string mountType(const std::string& path) {
  // Mount points are real paths, so links have to be resolved before prefixes are compared. A path
  // that cannot be resolved gives an empty type, which IsRemoteFile takes as not remote.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  const std::string full = resolved;
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, rest, best, bestType;
  while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
    // The '/' after the prefix matters: a mount at /mnt/a must not claim /mnt/ab/file.
    const bool inside = full == point || point == "/" ||
                        (full.compare(0, point.size(), point) == 0 && full[point.size()] == '/');
    // With equal lengths the later entry wins, since a later mount on the same point covers the
    // earlier one.
    if (inside && point.size() >= best.size()) {
      best = point;
      bestType = type;
    }
  }
  return bestType;
}

std::string fileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Equal times count as not older. CopyRemoteHelpFile gives a copy the remote file's times, so an
// unchanged remote file compares equal at the next start.
bool notOlder(const struct stat& local, const struct stat& remote) {
  if (local.st_mtim.tv_sec != remote.st_mtim.tv_sec)
    return local.st_mtim.tv_sec > remote.st_mtim.tv_sec;
  return local.st_mtim.tv_nsec >= remote.st_mtim.tv_nsec;
}

// One read may return less than was asked, hence the loop. End of file before size bytes is a
// failure, so a file that shrinks during the copy is not taken as complete.
bool readAll(int fd, char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, into, size);
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool copyInPieces(int from, int to, std::size_t size) {
  char piece[kCopyPiece];
  if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return false;
  while (size > 0) {
    // A file of 5003 bytes goes in pieces of 2000, 2000 and 1003.
    const std::size_t part = std::min(size, kCopyPiece);
    if (!readAll(from, piece, part)) return false;
    // write may take just part of the piece; the rest is offered again from where it stopped.
    for (std::size_t done = 0; done < part;) {
      const ssize_t put = ::write(to, piece + done, part - done);
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    size -= part;
  }
  return true;
}

// The remote file's bytes into the local one, through a mapping of the
// local file when it can be made.
bool copyContents(int from, int to, std::size_t size) {
  // mmap refuses a length of 0, and an empty file is already complete once it has been truncated.
  if (size == 0) return true;
  // MAP_SHARED carries the bytes into the file. The file must already have its full size, because
  // touching mapped pages beyond its end raises SIGBUS; the caller's ftruncate sees to that.
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, to, 0);
  if (mapped == MAP_FAILED) return copyInPieces(from, to, size);
  const bool read = readAll(from, static_cast<char*>(mapped), size);
  ::munmap(mapped, size);
  return read;
}

// Opens the file itself for contents, index and search alike, since the desktop's opener has no
// request for a certain pane. A context or topic travels as the URL's fragment.
class DesktopViewer : public HelpViewer {
 public:
  int showContents(const std::string& file) override { return open(file, {}); }
  int showIndex(const std::string& file) override { return open(file, {}); }
  int showSearch(const std::string& file) override { return open(file, {}); }
  int showContext(const std::string& file, std::uint32_t context) override {
    return open(file, QString::number(context));
  }
  int showTopic(const std::string& file, const std::string& topic) override {
    return open(file, QString::fromUtf8(topic.c_str()));
  }
  // The desktop's programs close their own windows.
  int closeAll() override { return 1; }
  int openDocument(const std::string& path) override { return open(path, {}); }

 private:
  static int open(const std::string& file, const QString& fragment) {
    QUrl url = QUrl::fromLocalFile(QString::fromUtf8(file.c_str()));
    if (!fragment.isEmpty()) url.setFragment(fragment);
    return QDesktopServices::openUrl(url) ? 1 : 0;
  }
};

// The help state of the run, used on the UI thread without a lock. Paths are kept once found, so a
// later change of language does not move them.
struct HelpState {
  // Not owned; null stands for the desktop's viewer.
  HelpViewer* viewer = nullptr;
  bool pathFound = false;
  std::string path;
  // Empty until HelpFileNameW converts path, and emptied again whenever path changes.
  std::u16string pathW;
  // -1 until tested, then 0 or 1.
  int exists = -1;
  // Set by the Show functions that reach the viewer, so that CloseHelp leaves a viewer alone that
  // was not asked for anything.
  bool used = false;
  HookHandle hook = 0;
  WindowHandle receiver = 0;
  std::uint32_t message = 0;
  bool gettingStartedFound = false;
  std::string gettingStarted;
};

HelpState g_help;

HelpViewer& viewer() { return g_help.viewer != nullptr ? *g_help.viewer : DesktopHelpViewer(); }

std::string programFolder() {
  char buffer[4096];
  return GetPathBesideProgram("", buffer, sizeof buffer) != 0 ? std::string(buffer) : std::string();
}

std::string temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps back() below from being called on an empty
  // string.
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::uint16_t currentLanguage() { return UiLanguages().current(); }

// The names tried for a language: the language, its primary language, then
// the name without one.
template <typename Accept>
std::string firstOfNames(const char* pattern, const char* fallback, std::uint16_t language,
                         const std::string& folder, Accept accept) {
  char name[32];
  std::string path;
  // The low 10 bits are the primary language: 0x0C07 gives 0x0007, so the second name tried ends
  // in 0007.
  const unsigned tries[2] = {language, language & 0x3FFu};
  for (int i = 0; i < 3; ++i) {
    if (i < 2) {
      std::snprintf(name, sizeof name, pattern, tries[i]);
    } else {
      std::snprintf(name, sizeof name, "%s", fallback);
    }
    path = folder + name;
    // accept gets the path by pointer and may replace it, so what is returned can lie in another
    // folder than the one searched. After three refusals the last path is returned, and the caller
    // has to test whether it exists.
    if (accept(&path)) return path;
  }
  return path;
}

// Turns F1 into a help request and returns 1, which keeps the key from the dialog or menu. Other
// keys, and F1 under other codes such as a message box's, go on to the next hook.
LResult HelpKeyHook(int code, WParam wParam, LParam lParam) {
  const auto* msg = reinterpret_cast<const Msg*>(lParam);
  if ((code == kMsgfDialogBox || code == kMsgfMenu) && msg != nullptr &&
      msg->message == kMsgKeyDown && msg->wParam == kVkF1) {
    PostHelpRequest(code);
    return 1;
  }
  return CallNextHook(g_help.hook, code, wParam, lParam);
}

int helpCommand(int (*issue)(HelpViewer&, const std::string&)) {
  g_help.used = true;
  return issue(viewer(), HelpFileName());
}

}  // namespace

// Made on the first call and kept until the program ends, so the reference stays valid.
HelpViewer& DesktopHelpViewer() {
  static DesktopViewer desktop;
  return desktop;
}

// The pointer is kept, not the object: a viewer must be uninstalled with null before it is
// destroyed.
void InstallHelpViewer(HelpViewer* installed) { g_help.viewer = installed; }

bool IsRemoteFile(const std::string& path) {
  struct statfs info;
  // A path that does not exist fails here and counts as local, so FindHelpFile makes no copy
  // attempt for language names that are absent.
  if (::statfs(path.c_str(), &info) != 0) return false;
  switch (static_cast<long>(info.f_type)) {
    case kNfsMagic:
    case kSmbMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kV9fsMagic:
      return true;
    case kFuseMagic:
      // FUSE file systems share one magic number, so the mount table has to tell sshfs from local
      // ones.
      return mountType(path) == "fuse.sshfs";
    default:
      return false;
  }
}

HelpCopy CopyRemoteHelpFile(const std::string& remote, const std::string& tempFolder,
                            std::string* used) {
  *used = remote;
  TraceLog(1, 0, "The help file \"%s\" is remote.", remote.c_str());
  const std::string local = tempFolder + fileNameOf(remote);
  const int from = ::open(remote.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return HelpCopy::kKeptRemote;
  ::posix_fadvise(from, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat remoteInfo;
  HelpCopy result = HelpCopy::kKeptRemote;
  int to = -1;
  if (::fstat(from, &remoteInfo) == 0) {
    // Opened without O_CREAT first, so that an existing copy can be compared before anything is
    // changed; a missing one leaves to at -1 and is created below.
    to = ::open(local.c_str(), O_RDWR | O_CLOEXEC);
    struct stat localInfo;
    if (to >= 0 && ::fstat(to, &localInfo) == 0 && notOlder(localInfo, remoteInfo)) {
      result = HelpCopy::kReusedCopy;
    } else {
      if (to < 0) to = ::open(local.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const auto size = static_cast<std::size_t>(remoteInfo.st_size);
      // Sets the final size before the copy: the mapping needs it, and an older, longer copy loses
      // its tail.
      if (to >= 0 && ::ftruncate(to, remoteInfo.st_size) == 0) {
        TraceLog(1, 0, "Copying the help file...");
        // Taken from the remote file rather than the clock, so the next comparison does not depend
        // on the two machines' clocks agreeing.
        const struct timespec times[2] = {remoteInfo.st_atim, remoteInfo.st_mtim};
        // A copy that did not complete would look newer than the remote file
        // at the next start; it is deleted instead of kept.
        if (copyContents(from, to, size) && ::futimens(to, times) == 0) {
          result = HelpCopy::kCopied;
        } else {
          ::unlink(local.c_str());
        }
      } else if (to >= 0) {
        ::unlink(local.c_str());
      }
    }
  }
  if (to >= 0) ::close(to);
  ::close(from);
  if (result != HelpCopy::kKeptRemote) {
    *used = local;
    TraceLog(1, 0, "The help file has been copied to \"%s\".", local.c_str());
  }
  return result;
}

std::string FindHelpFile(const HelpFileSearch& search) {
  return firstOfNames("qvxh%04.4X.chm", "norvane.chm", search.language, search.folder,
                      [&](std::string* path) {
                        if (search.isRemote != nullptr && search.isRemote(*path)) {
                          // path is input and output at once. This works because
                          // CopyRemoteHelpFile reads the remote name before it stores the local
                          // one; keep that order.
                          CopyRemoteHelpFile(*path, search.tempFolder, path);
                        }
                        return fileExists(*path);
                      });
}

const std::string& HelpFileName() {
  if (!g_help.pathFound) {
    g_help.path = FindHelpFile(
        HelpFileSearch{programFolder(), temporaryFolder(), currentLanguage(), IsRemoteFile});
    g_help.pathFound = true;
    g_help.pathW.clear();
  }
  return g_help.path;
}

const std::u16string& HelpFileNameW() {
  // The platform is told of the help file at this conversion, so after UseHelpFile it learns the
  // new name at the next call.
  if (g_help.pathW.empty()) {
    g_help.pathW = Utf8ToUtf16(HelpFileName());
    SetProgramHelpFile(g_help.pathW.c_str());
  }
  return g_help.pathW;
}

void UseHelpFile(const std::string& path) {
  g_help.path = path;
  g_help.pathFound = true;
  g_help.pathW.clear();
  // Without this, HelpFileExists would go on answering for the previous file.
  g_help.exists = -1;
}

int HelpFileExists() {
  // The answer is kept: a file that appears or vanishes later goes unnoticed until UseHelpFile is
  // called.
  if (g_help.exists < 0) g_help.exists = fileExists(HelpFileName()) ? 1 : 0;
  return g_help.exists;
}

bool IsOurHelpFile(IErrorInfo* info) {
  BSTR file = nullptr;
  if (info == nullptr || FAILED(info->GetHelpFile(&file)) || file == nullptr) return false;
  // The view points into the BSTR, so the comparison has to be finished before the string is
  // freed.
  const std::u16string_view name(reinterpret_cast<const char16_t*>(file), SysStringLen(file));
  const bool ours = !name.empty() && name == HelpFileNameW();
  SysFreeString(file);
  return ours;
}

// The viewer here cannot fault the program, so only a missing file keeps
// help from being shown.
std::uint32_t HelpUnavailableReason() { return kStringHelpFileMissing; }

void ShowHelpContents() {
  helpCommand([](HelpViewer& v, const std::string& file) { return v.showContents(file); });
}

void ShowHelpIndex() {
  helpCommand([](HelpViewer& v, const std::string& file) { return v.showIndex(file); });
}

void ShowHelpSearch() {
  helpCommand([](HelpViewer& v, const std::string& file) { return v.showSearch(file); });
}

// Does not go through helpCommand, whose plain function pointer cannot carry the context along.
void ShowHelpTopic(std::uint32_t context) {
  g_help.used = true;
  viewer().showContext(HelpFileName(), context);
}

void ShowHelpPoint(std::uint32_t number) {
  char topic[40];
  // The path lies inside the help file, hence the backslashes; 7 becomes html\Points\007.htm. Even
  // a ten-digit number fits the 40 characters.
  std::snprintf(topic, sizeof topic, "html\\Points\\%03u.htm", number);
  g_help.used = true;
  viewer().showTopic(HelpFileName(), topic);
}

void ShowWhatsNewTopic() { ShowHelpTopic(kWhatsNewHelpContext); }

void CloseHelp() {
  if (g_help.used) viewer().closeAll();
}

bool IsHelpPoint(std::uint32_t number) {
  // Single pages and ranges (first, last) of the help file's points.
  static constexpr std::uint16_t kPoints[][2] = {
      {401, 401}, {500, 504}, {506, 508}, {510, 510}, {512, 512}, {514, 514}, {516, 536},
      {538, 538}, {540, 541}, {544, 545}, {550, 550}, {552, 552}, {554, 555}, {558, 559},
      {561, 562}, {564, 565}, {567, 567}, {571, 573}, {579, 579}, {585, 587}, {589, 589},
      {598, 600}, {610, 610}, {620, 624}, {630, 630}, {640, 640}, {650, 650}, {700, 700},
      {720, 737}, {750, 766}, {800, 800}};
  // Both ends belong to the range: 504 and 506 are accepted, 505 between them is not.
  return std::any_of(std::begin(kPoints), std::end(kPoints),
                     [&](const auto& range) { return number >= range[0] && number <= range[1]; });
}

std::uint32_t InstallHelpHook(WindowHandle receiver) {
  // Hooks just once: a further call while a receiver is set only changes the receiver.
  if (g_help.receiver == 0) g_help.hook = SetWindowsHook(kWhMsgFilter, HelpKeyHook);
  g_help.receiver = receiver;
  if (g_help.message == 0) g_help.message = RegisterWindowMessage("NorvaneHelp");
  return g_help.message;
}

// A receiver of 0 sends ShowContextHelp back to the viewer. The message number is kept for the
// next installation.
void RemoveHelpHook() {
  if (g_help.hook != 0) UnhookWindowsHook(g_help.hook);
  g_help.hook = 0;
  g_help.receiver = 0;
}

// Posted rather than sent, so the frame acts later, from its message queue. The context is read
// now, while the dialog that asked still has its own on the stack.
void PostHelpRequest(int source) {
  PostLocalMessage(g_help.receiver, g_help.message, static_cast<WParam>(source),
                   static_cast<LParam>(CurrentHelpContext()));
}

void ShowContextHelp() {
  if (g_help.receiver != 0) {
    // Sent with the dialog's code, so the receiver handles a Help button just like F1 in a dialog.
    PostHelpRequest(kMsgfDialogBox);
  } else {
    ShowHelpTopic(CurrentHelpContext());
  }
}

const std::string& GettingStartedPath() {
  if (!g_help.gettingStartedFound) {
    g_help.gettingStarted =
        firstOfNames("gett%04.4X.pdf", "getting.pdf", currentLanguage(), programFolder(),
                     [](std::string* path) { return fileExists(*path); });
    g_help.gettingStartedFound = true;
  }
  return g_help.gettingStarted;
}

void OpenGettingStarted(WindowHandle /*owner*/) {
  const std::string& path = GettingStartedPath();
  // Tested anew at each call, because the kept path may be the last name tried and not exist.
  if (!fileExists(path)) {
    ShowHelpTopic(kNoGettingStartedHelpContext);
  } else if (viewer().openDocument(path) == 0) {
    ShowHelpTopic(kGettingStartedUnopenedHelpContext);
  }
}

}  // namespace norvane
