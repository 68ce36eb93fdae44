#pragma once
// A window's format file or format that changed on the engine: the file
// opened anew and every window of the database moved onto it (message
// 1333), the format loaded anew and every window of the database told
// (message 1332), and the load of a format of the same name from a window's
// new format file that 1333 asks for.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/windows/PerWindow.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class ProgressDisplay;
}

namespace norvane::windows {

inline constexpr std::uint32_t kTextLoadingFormat = 6515;

// 6515 on the progress (may be null) while a format loads.
class LoadingFormatShown {
 public:
  explicit LoadingFormatShown(ProgressDisplay* progress);
  ~LoadingFormatShown();
  LoadingFormatShown(const LoadingFormatShown&) = delete;
  LoadingFormatShown& operator=(const LoadingFormatShown&) = delete;

 private:
  ProgressDisplay* progress_;
};

// When the window's format file changed on its engine: opened anew, and
// message 1333 {old file, new file, none} sent to every window of the
// database's ring. 0, 600 when nothing changed, or the reopen's failure
// (the windows keep the old file then).
Status CheckFormatFileChanged(PerWindow* window, ProgressDisplay* progress);
// CheckFormatFileChanged, then, when the window's format changed on its
// engine, the format loaded anew (6515 on the progress) and message 1332
// {old format, new format} sent to every window of the ring. 0, 600 when
// the format did not change, or the load's failure (nothing changes).
Status ReloadChangedFormat(PerWindow* window, ProgressDisplay* progress);
// The format of named's name (the window's own when named is null) loaded
// from the window's format file, 6515 on the progress, and switched to
// (1027, mode 0); nothing when it cannot be loaded.
void LoadFormatNamedAs(PerWindow* window, Format* named, ProgressDisplay* progress);

}  // namespace norvane::windows
