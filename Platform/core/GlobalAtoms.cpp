/*
 * Atoms are registered window message numbers under another type, so this code keeps no table of
 * its own.
 */
#include "Platform/core/GlobalAtoms.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/core/MessageLoop.h"

namespace norvane {

Atom GlobalAddAtom(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  return static_cast<Atom>(RegisterWindowMessage(name));
}

int GlobalGetAtomName(Atom atom, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  std::string name;
  if (!RegisteredMessageName(atom, &name)) return 0;
  // A long name is cut to fit: "Hello" with size 4 gives "Hel" and returns 3.
  const size_t length = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

Atom GlobalDeleteAtom(Atom atom) {
  (void)atom;
  return 0;
}

}  // namespace norvane
