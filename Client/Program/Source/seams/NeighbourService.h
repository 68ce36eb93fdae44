#pragma once
// The seams between the frame and search subsystems and the client
// subsystems built after them (formats and printing, record windows, the
// format designer, pictures, the object model, scripting). Each of those
// is one interface here, with a default that does nothing or refuses and a
// recording fake for tests; the owning subsystem later installs its own
// implementation (InstallNeighbour), and callers reach whichever is
// installed through Neighbour<Service>().
//
// REQUIRES: the UI thread, as for everything the callers do.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/SoftAssert.h"

namespace norvane {

template <class Service>
class UninstalledNeighbour;

class NeighbourService {
 public:
  NeighbourService() = default;
  NeighbourService(const NeighbourService&) = delete;
  NeighbourService& operator=(const NeighbourService&) = delete;
  virtual ~NeighbourService() = default;

 protected:
  // Every default operation calls this with its name before it does its
  // nothing; the recording fakes keep the names.
  virtual void called(const char* operation) { (void)operation; }
  // The default of an operation whose owning subsystem is built, so that
  // its implementation must have been installed: a recording fake records
  // the name as for any default, and the stand-in that answers while
  // nothing is installed also writes a soft assertion naming the
  // operation (a test that reaches it fails).
  void required(const char* operation) {
    called(operation);
    if (standIn_) ReportSoftAssert("its owner installed the seam", operation, __FILE__, __LINE__);
  }

 private:
  template <class Service>
  friend class UninstalledNeighbour;
  bool standIn_ = false;
};

// An object of a neighbour that callers count: made with one reference,
// destroyed by the release that takes the count to zero.
class CountedNeighbour : public NeighbourService {
 public:
  void addRef() { ++references_; }
  // 1 when this release destroyed the object.
  int release();
  std::int32_t references() const { return references_; }

 private:
  std::int32_t references_ = 1;
};

// The recording fake of any neighbour: the default's behaviour, with the
// names of the operations called kept in order.
template <class Base>
class Recording : public Base {
 public:
  using Base::Base;
  const std::vector<std::string>& calls() const { return calls_; }
  int count(std::string_view operation) const {
    int n = 0;
    for (const std::string& call : calls_) n += call == operation ? 1 : 0;
    return n;
  }
  void clearCalls() { calls_.clear(); }

 protected:
  void called(const char* operation) override { calls_.emplace_back(operation); }

 private:
  std::vector<std::string> calls_;
};

// What Neighbour<Service>() answers while nothing is installed: the
// service's defaults, loud in the operations its owner must provide.
template <class Service>
class UninstalledNeighbour final : public Service {
 public:
  UninstalledNeighbour() { static_cast<NeighbourService*>(this)->standIn_ = true; }
};

template <class Service>
Service*& InstalledNeighbour() {
  static Service* installed = nullptr;
  return installed;
}

// The installed implementation of a neighbour, else its defaults.
template <class Service>
Service& Neighbour() {
  static UninstalledNeighbour<Service> fallback;
  Service* installed = InstalledNeighbour<Service>();
  return installed != nullptr ? *installed : fallback;
}

// Null puts the default back.
template <class Service>
void InstallNeighbour(Service* service) {
  InstalledNeighbour<Service>() = service;
}

// Installs a service while alive (tests).
template <class Service>
class ScopedNeighbour {
 public:
  explicit ScopedNeighbour(Service* service) : previous_(InstalledNeighbour<Service>()) {
    InstallNeighbour(service);
  }
  ~ScopedNeighbour() { InstallNeighbour(previous_); }
  ScopedNeighbour(const ScopedNeighbour&) = delete;
  ScopedNeighbour& operator=(const ScopedNeighbour&) = delete;

 private:
  Service* previous_;
};

}  // namespace norvane
