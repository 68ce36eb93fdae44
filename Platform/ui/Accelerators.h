#pragma once
// Accelerator tables: rows {flags, key, command} loaded from ACCELERATORS
// resources or made from rows, copied out, and used by the UI loop to turn
// a key-down message into kMsgCommand for a window. Also the display names
// of keys, from the layer's own table by virtual key and scan code.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Platform/core/ResourceData.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// Row flags: without kFVirtKey the key is a character.
inline constexpr uint8_t kFVirtKey = 0x01;
inline constexpr uint8_t kFNoInvert = 0x02;
inline constexpr uint8_t kFShift = 0x04;
inline constexpr uint8_t kFControl = 0x08;
inline constexpr uint8_t kFAlt = 0x10;

struct Accelerator {
  uint8_t flags = 0;
  uint16_t key = 0;
  uint16_t command = 0;
  bool operator==(const Accelerator&) const = default;
};

struct AcceleratorTable;
using AcceleratorHandle = AcceleratorTable*;

// An ACCELERATORS resource of module; null when missing or empty. Such
// tables live as long as the module (DestroyAcceleratorTable refuses them).
AcceleratorHandle LoadAcceleratorsW(ModuleHandle module, const ResourceId& name);
// A table of count rows; null for no rows.
AcceleratorHandle CreateAcceleratorTable(const Accelerator* rows, int count);
// Copies at most count rows; with null rows returns the table's count.
int CopyAcceleratorTable(AcceleratorHandle table, Accelerator* rows, int count);
bool DestroyAcceleratorTable(AcceleratorHandle table);

// For a key-down (or system key-down) message or a character message, the
// row matching the key and the current Shift, Ctrl and Alt state: sends
// kMsgCommand (wParam = 0x10000 | command) to window and returns true.
bool TranslateAccelerator(WindowHandle window, AcceleratorHandle table, const Msg& message);
// The row a key-down with those modifiers matches; null when none.
const Accelerator* MatchAccelerator(AcceleratorHandle table, uint32_t virtualKey, bool shift,
                                    bool control, bool alt);

// The scan code of a virtual key (0 when the layer has none).
uint32_t MapVirtualKeyToScanCode(uint32_t virtualKey);
// The name of a key by its key-message lParam (scan code in bits 16-23,
// extended bit 24): "F5", "A", "Num +" ...; copies at most size - 1
// characters and returns the count.
int GetKeyNameTextW(LParam lParam, char16_t* buffer, int size);

}  // namespace norvane
