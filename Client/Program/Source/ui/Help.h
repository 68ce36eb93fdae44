#pragma once
// The client's help: one help file for the user-interface language, found
// beside the program (and copied to the temporary folder when it lies on a
// network file system), opened through a help viewer; F1 in dialogs and
// menus turned into "NorvaneHelp" requests to the frame; the numbered help
// pages ("points"); and the getting-started document.
//
// The viewer is an interface: the desktop's one hands the file, with the
// topic or context as the address's fragment, to the desktop's opener;
// tests install one that records.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Components/qorv3msg/StringIds.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// The commands of the help viewer, by the numbers callers know them by.
inline constexpr std::uint32_t kHelpDisplayTopic = 0;
inline constexpr std::uint32_t kHelpDisplayContents = 1;
inline constexpr std::uint32_t kHelpDisplayIndex = 2;
inline constexpr std::uint32_t kHelpDisplaySearch = 3;
inline constexpr std::uint32_t kHelpContext = 15;
inline constexpr std::uint32_t kHelpCloseAll = 18;

inline constexpr std::uint32_t kWhatsNewHelpContext = 28000;
inline constexpr std::uint32_t kNoGettingStartedHelpContext = 28047;
inline constexpr std::uint32_t kGettingStartedUnopenedHelpContext = 28048;

// The string identifiers of why help cannot be shown.
inline constexpr std::uint32_t kStringHelpFileMissing = IDS_HELP_FILE_MISSING;
inline constexpr std::uint32_t kStringHelpSystemBroken = IDS_HELP_SYSTEM_BROKEN;

class HelpViewer {
 public:
  virtual ~HelpViewer() = default;
  // Each returns nonzero when the request was taken.
  virtual int showContents(const std::string& file) = 0;
  virtual int showIndex(const std::string& file) = 0;
  virtual int showSearch(const std::string& file) = 0;
  virtual int showContext(const std::string& file, std::uint32_t context) = 0;
  virtual int showTopic(const std::string& file, const std::string& topic) = 0;
  virtual int closeAll() = 0;
  // Opens a document with the program the desktop associates with it; 0
  // when no program would open it.
  virtual int openDocument(const std::string& path) = 0;
};

// The desktop's viewer (QDesktopServices).
HelpViewer& DesktopHelpViewer();
// The viewer help goes to; null puts the desktop's back.
void InstallHelpViewer(HelpViewer* viewer);

// Whether a file lies on a network file system (NFS, SMB/CIFS, 9P, sshfs).
bool IsRemoteFile(const std::string& path);

// How a remote help file was made local.
enum class HelpCopy { kKeptRemote, kReusedCopy, kCopied };
// The remote file copied to tempFolder (by its name), unless a copy there is
// not older; *used becomes the local path, or stays the remote one when no
// local copy could be made (a failed copy is deleted, never left behind).
HelpCopy CopyRemoteHelpFile(const std::string& remote, const std::string& tempFolder,
                            std::string* used);

// Where help files are looked for, and how remoteness is judged.
struct HelpFileSearch {
  std::string folder;      // with its trailing '/'
  std::string tempFolder;  // with its trailing '/'
  std::uint16_t language = 0;
  bool (*isRemote)(const std::string& path) = IsRemoteFile;
};
// "qvxh%04.4X.chm" of the language, then of its primary language, then
// "norvane.chm": the first that exists (made local when remote); when none
// exists, the path of the last try.
std::string FindHelpFile(const HelpFileSearch& search);

// The help file of this run, found on the first call.
const std::string& HelpFileName();
const std::u16string& HelpFileNameW();
// Takes path as this run's help file (also tested afresh for existence).
void UseHelpFile(const std::string& path);
int HelpFileExists();  // also declared by HelpContext.h
// Whether an error object names this run's help file (exactly; never for an
// empty name).
bool IsOurHelpFile(IErrorInfo* info);
std::uint32_t HelpUnavailableReason();

void ShowHelpContents();
void ShowHelpIndex();
void ShowHelpSearch();
void ShowHelpTopic(std::uint32_t context);
void ShowHelpPoint(std::uint32_t number);
void ShowWhatsNewTopic();
// Closes the viewer's windows when help was used this run.
void CloseHelp();

// Whether a help page "html\Points\NNN.htm" exists for the number.
bool IsHelpPoint(std::uint32_t number);

// F1 in dialogs and menus: a WH_MSGFILTER hook posts "NorvaneHelp" to the
// receiver (wParam: 0 dialog, 2 menu; lParam: the current help context) and
// keeps the key from the dialog or menu. Returns the message's number.
std::uint32_t InstallHelpHook(WindowHandle receiver);
void RemoveHelpHook();
void PostHelpRequest(int source);

// The getting-started document beside the program, for the language.
const std::string& GettingStartedPath();
void OpenGettingStarted(WindowHandle owner);

}  // namespace norvane
