#pragma once
// The numbers that frame-thread objects give out in place of their
// addresses (getpSRecords, getpSImage): one table for the process, each
// entry holding the object and its kind. A number is looked up for a kind:
// one that names no live object, or an object of another kind, finds
// nothing, so a number a caller made up or kept too long never reaches
// memory. Numbers start at 1 and are not reused while the process runs
// (until 2^31 of them).
//
// REQUIRES: the frame thread.

#include <cstdint>

namespace norvane::automation {

enum class LiveObjectKind { kRecords, kImage };

// A new number for the object; never 0.
std::int32_t AddLiveObjectId(LiveObjectKind kind, void* object);
// The number's object goes; an unknown number is ignored.
void RemoveLiveObjectId(std::int32_t id);
// The object of the number when it is of the kind; null otherwise.
void* FindLiveObject(std::int32_t id, LiveObjectKind kind);

}  // namespace norvane::automation
