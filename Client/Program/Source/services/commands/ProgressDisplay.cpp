/*
 * Keeps one query function and calls it afresh on each request, so the answer can change between
 * calls.
 */
#include "Client/Program/Source/services/commands/ProgressDisplay.h"

namespace norvane {
namespace {

ApplicationProgressQuery g_applicationProgress = nullptr;

}  // namespace

void InstallApplicationProgress(ApplicationProgressQuery query) { g_applicationProgress = query; }

ProgressDisplay* ApplicationProgress() {
  return g_applicationProgress != nullptr ? g_applicationProgress() : nullptr;
}

}  // namespace norvane
