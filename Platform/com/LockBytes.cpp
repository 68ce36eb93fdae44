/*
 * Serves task memory from the C heap.
 */
#include "Platform/com/LockBytes.h"

#include <cstdlib>

// Asks for at least one byte, since malloc(0) may return null, which would look like exhausted
// memory.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

void CoTaskMemFree(void* block) { std::free(block); }
