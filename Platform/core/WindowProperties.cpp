/*
 * Holds the named window values in one process-wide map, keyed by the window and the lower-cased
 * name, with one mutex held over each lookup or change. GetProp and RemoveProp do not ask whether
 * the window still exists, so a value can still be read and taken off after its window has gone.
 */
#include "Platform/core/WindowProperties.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

std::mutex g_propertiesMutex;
std::map<std::pair<WindowHandle, std::string>, std::intptr_t> g_properties;

std::pair<WindowHandle, std::string> propertyKey(WindowHandle window, const char* name) {
  std::string folded(name);
  for (char& c : folded) c = ToLowerAscii(c);
  return {window, folded};
}

}  // namespace

bool SetProp(WindowHandle window, const char* name, std::intptr_t value) {
  // IsWindow is asked before the mutex is taken, so no window code runs under the lock.
  if (window == 0 || name == nullptr || *name == '\0' || !IsWindow(window)) return false;
  std::lock_guard<std::mutex> lock(g_propertiesMutex);
  g_properties[propertyKey(window, name)] = value;
  return true;
}

std::intptr_t GetProp(WindowHandle window, const char* name) {
  if (name == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_propertiesMutex);
  auto it = g_properties.find(propertyKey(window, name));
  return it == g_properties.end() ? 0 : it->second;
}

std::intptr_t RemoveProp(WindowHandle window, const char* name) {
  if (name == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_propertiesMutex);
  auto it = g_properties.find(propertyKey(window, name));
  if (it == g_properties.end()) return 0;
  const std::intptr_t value = it->second;
  g_properties.erase(it);
  return value;
}

}  // namespace norvane
