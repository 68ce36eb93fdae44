#pragma once
// The client's registration with this desktop: the automation classes, the
// ProgIDs, the engine's and the component library's servers, the type
// library and its interfaces in the classes store that activation reads,
// and (through DesktopIntegration) the file types and the "norvane" URL
// scheme in the freedesktop MIME database. Every write compares first, so a
// start of a build that registered before writes nothing.
//
// REQUIRES: the UI thread (start-up and shut-down).

#include <functional>
#include <string>
#include <string_view>

#include "Platform/core/RegistryCodes.h"

namespace norvane {

class RegistrationStore;
class DesktopIntegration;

// DeleteKeyTree: gave up on a tree deeper than kMaxDeletedKeyDepth levels.
inline constexpr int kStatusKeyTreeTooDeep = 3;
inline constexpr int kMaxDeletedKeyDepth = 20;

// The program key of the current user and the classes below it.
inline constexpr const char* kRegistrationBuildKey = "Software\\Norvane\\Norvane 3.0\\Registry";
inline constexpr const char* kUserClassesPath = "Software\\Classes";

struct RegistrationContext {
  RegistrationStore* store = nullptr;
  DesktopIntegration* desktop = nullptr;  // none: the MIME database is left alone
  std::string program;                    // the client's full path
  std::string buildText;                  // the build's date and time
  bool onOpticalMedia = false;            // the program runs from a CD or DVD
  // The ini clean-up and the move of its settings into the registry.
  std::function<void()> moveIniSettings;
};

// The context of this process: the system store, the desktop's MIME
// database, the running program and the private ini file.
RegistrationContext& ProcessRegistration();

// The registration; force rewrites everything. True when anything changed.
bool Register(RegistrationContext& context, bool force);
// Removes the registration from both classes roots; keepApplication keeps
// the application's own names (the registration of a new build), and the
// desktop's file types with them.
void Unregister(RegistrationContext& context, bool keepApplication);
// The quiet registration of every start: nothing when running from optical
// media where a workspace type is registered already; else Register without
// force, *temporary telling whether it is to be undone at exit.
void RegisterAtStart(RegistrationContext& context, bool* temporary);
void UnregisterAtExit(RegistrationContext& context);

// Deletes the key name below parent (a path under root) with its subkeys,
// at most kMaxDeletedKeyDepth levels deep. 0, kStatusKeyTreeTooDeep, or the
// registry's result when the key could not be deleted.
int DeleteKeyTree(RegistrationStore& store, registry::Key root, std::string_view parent,
                  std::string_view name);

// Whether the path lies on a mounted CD or DVD file system (iso9660, udf),
// from the text of /proc/mounts.
bool IsOnOpticalMedia(std::string_view path, std::string_view mounts);
bool IsOnCdRom(const std::string& path);

// The build text of a program file: its version and modification time.
std::string ProgramBuildText(const std::string& program);

}  // namespace norvane
