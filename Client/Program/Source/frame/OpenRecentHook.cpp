/*
 * Forwards opened paths to two stored function pointers; each install replaces both, so passing
 * null for one switches that kind of remembering off.
 */
#include "Client/Program/Source/frame/OpenRecentHook.h"

namespace norvane {
namespace {
RememberFunction g_file = nullptr;
RememberFunction g_folder = nullptr;
}  // namespace

void InstallRecentReceivers(RememberFunction file, RememberFunction folder) {
  g_file = file;
  g_folder = folder;
}

void RememberOpenedFile(const char* path) {
  if (g_file != nullptr) g_file(path);
}

void RememberOpenedFolder(const char* path) {
  if (g_folder != nullptr) g_folder(path);
}

}  // namespace norvane
