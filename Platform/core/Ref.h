#pragma once
// Ref<T>: holds one reference to a counted object and gives it back when it
// goes. Counted objects spell their pair addRef/Release (conversations),
// addRef/release (servers, sinks, commands) or AddRef/Release (interfaces);
// Ref calls whichever the type has.
//
//   Ref<IRServer> server = Ref<IRServer>::adopt(opened);  // a count the
//                                                          // callee took
//   Ref<IRConv> kept(conversation);                        // a new count
//
// An interface pointer that a call returned through T** is adopted through
// put(). REQUIRES: the thread rules of the object's own counts.

#include <utility>

namespace norvane {

namespace refcount {

template <typename T>
void Take(T* object) {
  if constexpr (requires { object->addRef(); }) {
    object->addRef();
  } else {
    object->AddRef();
  }
}

template <typename T>
void Give(T* object) {
  if constexpr (requires { object->Release(); }) {
    (void)object->Release();
  } else {
    object->release();
  }
}

}  // namespace refcount

template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes a reference of its own.
  explicit Ref(T* object) : object_(object) {
    if (object_ != nullptr) refcount::Take(object_);
  }
  // Takes over a reference the caller already holds.
  static Ref adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  ~Ref() { reset(); }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference to the caller.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) refcount::Give(object);
  }
  // For functions that return a counted result through T**: the slot,
  // emptied first.
  T** put() {
    reset();
    return &object_;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace norvane
