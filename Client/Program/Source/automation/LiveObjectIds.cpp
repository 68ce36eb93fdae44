/*
 * Maps small integers to raw object pointers in one process-wide table, stepping a single counter
 * for new numbers and comparing the stored kind on each lookup.
 */
#include "Client/Program/Source/automation/LiveObjectIds.h"

#include <unordered_map>

namespace norvane::automation {
namespace {

struct LiveObject {
  LiveObjectKind kind;
  void* object;
};

// Built on the first call, so it is ready for callers that run during static initialization.
std::unordered_map<std::int32_t, LiveObject>& LiveObjects() {
  static std::unordered_map<std::int32_t, LiveObject> objects;
  return objects;
}

std::int32_t gLastLiveObjectId = 0;

}  // namespace

std::int32_t AddLiveObjectId(LiveObjectKind kind, void* object) {
  auto& objects = LiveObjects();
  // After a wrap the numbers still in use are passed.
  do {
    // The limit is tested before adding, since signed overflow is undefined: INT32_MAX is followed
    // by 1, which keeps 0 and negative numbers out.
    gLastLiveObjectId = gLastLiveObjectId < INT32_MAX ? gLastLiveObjectId + 1 : 1;
  } while (objects.count(gLastLiveObjectId) != 0);
  objects[gLastLiveObjectId] = LiveObject{kind, object};
  return gLastLiveObjectId;
}

void RemoveLiveObjectId(std::int32_t id) { LiveObjects().erase(id); }

void* FindLiveObject(std::int32_t id, LiveObjectKind kind) {
  const auto& objects = LiveObjects();
  const auto found = objects.find(id);
  return found != objects.end() && found->second.kind == kind ? found->second.object : nullptr;
}

}  // namespace norvane::automation
