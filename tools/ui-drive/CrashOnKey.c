/* A fault put on purpose into the client's key path, for the scenario
 * suite's own test: loaded with LD_PRELOAD, it stands in front of the
 * keyboard library's key-to-symbol lookup that every key press goes through
 * and makes F9 a segmentation fault. Every other key is looked up as
 * before. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>

typedef uint32_t (*KeyLookup)(void* state, uint32_t key);

enum { kF9Symbol = 0xFFC6 };

uint32_t xkb_state_key_get_one_sym(void* state, uint32_t key) {
  static KeyLookup next = 0;
  if (next == 0) {
    /* A function's address from dlsym, moved as bytes: ISO C has no cast
     * from an object pointer to a function pointer. */
    void* found = dlsym(RTLD_NEXT, "xkb_state_key_get_one_sym");
    memcpy(&next, &found, sizeof next);
  }
  const uint32_t symbol = next(state, key);
  if (symbol == kF9Symbol) raise(SIGSEGV);
  return symbol;
}
