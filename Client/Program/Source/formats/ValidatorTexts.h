#pragma once
// The texts that describe validators to the user, from the resource
// strings of this library.

#include <cstdint>
#include <string>

namespace norvane {

// The resource string of id; empty when there is none.
std::u16string ValidatorText(uint32_t id);

// Appends the description of one validator (kind, options, data) whose
// list, for the list kinds, is where source says.
void AppendValidatorDescription(uint16_t kind, uint16_t options, const uint8_t* data,
                                uint32_t length, int source, std::u16string* text);

}  // namespace norvane
