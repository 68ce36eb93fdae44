#pragma once
// For tests that trip a soft assertion on purpose: while a capture lives,
// the lines are collected instead of failing the test. Any other soft
// assertion in a test program fails the running test (the test main's
// watch). Captures do not nest. REQUIRES: made and read on the test's
// thread; the assertion may trip on any thread.

#include <mutex>
#include <string>
#include <vector>

#include "Platform/core/SoftAssert.h"

namespace testing_env {

class SoftAssertCapture {
 public:
  SoftAssertCapture() { previous_ = norvane::SetSoftAssertWatch(&collect); }
  ~SoftAssertCapture() {
    norvane::SetSoftAssertWatch(previous_);
    std::lock_guard<std::mutex> hold(lock());
    store().clear();
  }
  SoftAssertCapture(const SoftAssertCapture&) = delete;
  SoftAssertCapture& operator=(const SoftAssertCapture&) = delete;

  // The lines collected so far, oldest first.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> hold(lock());
    return store();
  }

 private:
  static std::mutex& lock() {
    static std::mutex held;
    return held;
  }
  static std::vector<std::string>& store() {
    static std::vector<std::string> held;
    return held;
  }
  static void collect(const char* line) {
    std::lock_guard<std::mutex> hold(lock());
    store().emplace_back(line);
  }

  norvane::SoftAssertSink previous_ = nullptr;
};

}  // namespace testing_env
