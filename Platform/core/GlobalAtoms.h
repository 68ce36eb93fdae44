#pragma once
// Global atoms: 16-bit numbers for names, the same in every process of the
// user for the same name (ASCII case ignored), as DDE conversations carry
// them. They share the user's table of registered names, so an atom is a
// number in [0xC000, 0xFFFF] and stays valid for the session: deleting
// one does nothing.

#include <cstdint>

namespace norvane {

using Atom = uint16_t;

// 0 when the name is empty, too long or the table is full.
Atom GlobalAddAtom(const char* name);
// Copies the atom's name (at most size - 1 bytes and a 0) into buffer;
// its length, 0 for an atom that names nothing.
int GlobalGetAtomName(Atom atom, char* buffer, int size);
// Atoms live as long as the table does; 0 as for a deleted atom.
Atom GlobalDeleteAtom(Atom atom);

}  // namespace norvane
