#include "Platform/core/GlobalAtoms.h"

#include "Platform/core/MessageLoop.h"

namespace norvane {

Atom GlobalAddAtom(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  return static_cast<Atom>(RegisterWindowMessage(name));
}

Atom GlobalDeleteAtom(Atom atom) {
  (void)atom;
  return 0;
}

}  // namespace norvane
