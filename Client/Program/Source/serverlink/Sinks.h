#pragma once
// The small reference-counted interfaces through which requests hand
// results and notifications to their callers. They live on one thread
// (the UI thread), so their counts are plain; each starts at 1 and
// `release` deletes at 0.

#include <cstddef>
#include <cstdint>

namespace norvane {

class RefCountedSink {
 public:
  RefCountedSink() = default;
  RefCountedSink(const RefCountedSink&) = delete;
  RefCountedSink& operator=(const RefCountedSink&) = delete;

  // Sinks live in the private heap; a failed allocation gives null.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  std::int32_t addRef() { return ++count_; }
  std::int32_t release();
  std::int32_t count() const { return count_; }

 protected:
  virtual ~RefCountedSink() = default;

 private:
  std::int32_t count_ = 1;
};

// A request's result sink: one result (a name, a blob, a text) at a time;
// returns 0 or an error code that the request reports.
class ServerSink : public RefCountedSink {
 public:
  virtual int receive(const void* data, std::size_t length) = 0;
};

// Hands each result to a plain function with its user data: (user data,
// bytes, length); 0 when no function is set.
class CallbackServerSink : public ServerSink {
 public:
  using Function = int (*)(void* user, const void* data, std::size_t length);
  CallbackServerSink(Function function, void* user) : function_(function), user_(user) {}
  int receive(const void* data, std::size_t length) override {
    return function_ != nullptr ? function_(user_, data, length) : 0;
  }

 private:
  Function function_;
  void* user_;
};

// One-value notification (progress, counts).
class NotifySink1 : public RefCountedSink {
 public:
  virtual int notify(int value) = 0;
};

// Hands each notification to a plain function with its user data; 0 when
// no function is set.
class CallbackSink1 : public NotifySink1 {
 public:
  using Function = int (*)(void* user, int value);
  CallbackSink1(Function function, void* user) : function_(function), user_(user) {}
  int notify(int value) override;

 private:
  Function function_;
  void* user_;
};

// Tells every member in list order; members are referenced while listed.
class SinkList : public NotifySink1 {
 public:
  ~SinkList() override;
  // False when no room could be had for the member.
  bool add(NotifySink1* sink);
  void remove(NotifySink1* sink);
  std::size_t size() const { return count_; }
  // Returns the last member's result, 0 for an empty list.
  int notify(int value) override;

 private:
  NotifySink1** members_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Two-value notification.
class NotifySink2 : public RefCountedSink {
 public:
  virtual int notify(int first, int second) = 0;
};

class CallbackSink2 : public NotifySink2 {
 public:
  using Function = int (*)(void* user, int first, int second);
  CallbackSink2(Function function, void* user) : function_(function), user_(user) {}
  int notify(int first, int second) override;

 private:
  Function function_;
  void* user_;
};

}  // namespace norvane
