#pragma once
// The owner of a pollable item: what the poller calls when the item's
// events are due. A LinkConnection is the one kind of owner in the engine.
//
// REQUIRES: the engine's main thread.

#include <string>

namespace norvane::engine {

class Pollable {
 public:
  virtual ~Pollable() = default;
  // Destroys the owner together with its item; the poller calls it for an
  // item marked dead.
  virtual void destroy() = 0;
  virtual void onError() {}
  virtual void onReadable() = 0;
  virtual void onWritable() = 0;
  virtual void onTimeout() {}
  virtual std::string dump() const { return {}; }
};

}  // namespace norvane::engine
