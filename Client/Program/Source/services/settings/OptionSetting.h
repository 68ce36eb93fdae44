#pragma once
// Cached option settings and the broadcast that keeps every running client
// in step. A setting reads its registry value once, keeps it, and writes it
// back when it changes; after a write it broadcasts the registered window
// message "NorvaneOptions" to every top-level window of the user, and each
// client's frame answers it with OnOptionsChanged, which marks every
// setting of its process as not loaded so the next read fetches the value
// again. The sender reloads too, since the message reaches its own windows.
//
// REQUIRES: UI thread (the list and the flags are unguarded).

#include <cstdint>

#include "Platform/core/RegistryCodes.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr const char* kOptionsChangedMessageName = "NorvaneOptions";

// Base of the process-wide setting objects, which are static objects
// constructed before the client's main code runs.
class OptionSetting {
 public:
  // Links the setting at the head of the process-wide list, not loaded.
  OptionSetting();
  // Unlinks it again.
  virtual ~OptionSetting();
  OptionSetting(const OptionSetting&) = delete;
  OptionSetting& operator=(const OptionSetting&) = delete;

  // Called by OnOptionsChanged after the loaded flag was cleared; does
  // nothing unless a setting needs more than a fresh read.
  virtual void changed(WParam wParam, LParam lParam);

  bool loaded() const { return loaded_ != 0; }
  OptionSetting* next() const { return next_; }

  // The first setting of the list (the most recently constructed).
  static OptionSetting* first();

  // ReadOptionString and WriteOptionString, for derived settings.
  static char* readText(const char* section, const char* name);
  static registry::Result writeText(const char* section, const char* name, const char* text);

 protected:
  void setLoaded() { loaded_ = 1; }

 private:
  friend void OnOptionsChanged(WParam wParam, LParam lParam);

  std::int32_t loaded_ = 0;
  OptionSetting* next_ = nullptr;
};

// The REG_SZ value (8-bit text) at subkey and name below the program key
// (name null for the key's default value), in a block of the C heap that
// the caller frees with free(); null when the key or value is missing, the
// value is of another type or memory runs out.
char* ReadOptionString(const char* subkey, const char* name);
// Creates the key when missing and writes the text as REG_SZ, or deletes
// the value for a null text (what a setting passes for its default). The
// registry result.
registry::Result WriteOptionString(const char* subkey, const char* name, const char* text);

// The number of "NorvaneOptions", registered on first use and kept; 0 when
// it cannot be registered.
std::uint32_t OptionsChangedMessage();

// Posts "NorvaneOptions" with the two words to every top-level window of
// the user, other processes' included; 0 when the message cannot be
// registered, else 1.
int BroadcastOptionsChanged(WParam wParam, LParam lParam);

// What a frame does on "NorvaneOptions": for every setting in list order,
// clears its loaded flag, then calls its changed(wParam, lParam).
void OnOptionsChanged(WParam wParam, LParam lParam);
inline void ReloadOptionSettings() { OnOptionsChanged(0, 0); }

}  // namespace norvane
