#pragma once
// The scrap store: 100 values (indexes 1 to 100) that every macro of the
// process shares, through Scrap of the Scripting and Application objects.
// A let stores an object's default value, a set the object itself.
//
// Any thread; each slot is read and replaced under one lock.

#include <cstdint>

#include "Platform/com/Com.h"

namespace norvane::scripting {

inline constexpr int kScrapSlots = 100;

// A copy of the slot's value. DISP_E_BADINDEX outside 1 to 100.
HRESULT GetScrap(std::int32_t index, VARIANT* value);
// The value (references resolved; an object's default value read with
// locale 2048) replaces the slot's. DISP_E_TYPEMISMATCH for a null object.
HRESULT LetScrap(std::int32_t index, VARIANT newValue);
// The object itself replaces the slot's value; null empties the slot.
HRESULT SetScrap(std::int32_t index, IDispatch* newValue);
// Empties every slot that holds an object (the frame has been hidden: no
// macro's object may keep the program alive); other values stay.
void EmptyObjectScraps();

}  // namespace norvane::scripting
