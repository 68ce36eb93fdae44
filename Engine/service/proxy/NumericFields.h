#pragma once
// Which fields of a database hold numbers only, told to every data-file
// conversation on it as S_NUMERIC_FIELDS. The kinds of the fields are kept
// in the database's numeric-field state (one byte per field, maintained by
// the term writer); this computes the bits from them when they changed.
// One S_NUMERIC_FIELDS is outstanding at a time: C_NUMERIC_FIELDS_ACK sends
// the next at once when the bits changed in between.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

namespace norvane {
class DataFile;
}

namespace norvane::engine {

class ProxyLFCB;

// The kind given to a field that is new to the state.
inline constexpr uint8_t kNewFieldKind = 12;

// Grows the state to count fields (new ones get kind 12); never shrinks.
void GrowNumericFields(DataFile* file, uint16_t count);
// Recomputes the bits when the state is not marked computed and, when one
// changed, sends them to every live data-file conversation on the file.
void UpdateNumericFields(DataFile* file);
// S_NUMERIC_FIELDS to the conversation, unless one is unacknowledged or it
// holds the current bits already.
void SendNumericFields(ProxyLFCB& database);
// C_NUMERIC_FIELDS_ACK.
void AcknowledgeNumericFields(ProxyLFCB& database);
// A data-file conversation just tied to its format file: the bits brought
// up to date, then sent to it (every conversation hears them once).
void AnnounceNumericFields(ProxyLFCB& database);

}  // namespace norvane::engine
