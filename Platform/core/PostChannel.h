#pragma once
// The per-process datagram socket on which posts from other processes of the
// user arrive: "post-<pid>.sock" in the runtime folder (AF_UNIX, SOCK_DGRAM).
// A post travels as one datagram of 32 bytes, little-endian:
//   0 "NVPM", 4 version (u16, 1), 6 reserved (u16, 0), 8 target window (u32),
//   12 message (u32), 16 wParam (u64), 24 lParam (u64).
// Datagrams of another size or form, and datagrams from another user (the
// kernel's sender credentials), are dropped.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/core/PlatformStatus.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

struct PostDatagram {
  WindowHandle target = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
  pid_t sender = 0;  // on receipt: the sending process, from the kernel's credentials
};

class PostChannel {
 public:
  static constexpr size_t kDatagramSize = 32;

  static std::string encode(const PostDatagram& post);
  static bool decode(const char* data, size_t size, PostDatagram* post);
  [[nodiscard]] static PlatformStatus socketPath(pid_t pid, std::string* path);
  static std::string socketPathIn(const std::string& runtimeFolder, pid_t pid);

  PostChannel() = default;
  ~PostChannel();
  PostChannel(const PostChannel&) = delete;
  PostChannel& operator=(const PostChannel&) = delete;

  // Creates and binds this process's socket.
  [[nodiscard]] PlatformStatus open();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends without ever blocking. kPlatformOk also when the process has ended
  // or never had a socket (the post is dropped, and *gone says so when
  // given); kPlatformQueueFull when its queue is full.
  [[nodiscard]] PlatformStatus send(pid_t pid, const PostDatagram& post, bool* gone = nullptr);

  // Reads every datagram waiting and hands each sound one from this user to
  // deliver. Never blocks.
  void drain(const std::function<void(const PostDatagram&)>& deliver);

  // Closes the socket; its file goes too when this process made it, so a
  // forked child closes its inherited descriptor and leaves the parent's
  // socket alone.
  void close();

 private:
  static constexpr size_t kPeerAddresses = 16;
  struct Peer {
    pid_t pid;
    sockaddr_un address;
  };

  // The socket address of a process, kept for the last few processes sent
  // to while the runtime folder's setting stays the same: a link wakes the
  // same peers thousands of times a second. Null (and *status) when the
  // runtime folder cannot be had.
  const sockaddr_un* peerAddress(pid_t pid, PlatformStatus* status);
  void deliverOne(mmsghdr& received, const char* data,
                  const std::function<void(const PostDatagram&)>& deliver) const;

  int fd_ = -1;
  pid_t owner_ = 0;
  uid_t ownUid_ = 0;  // datagrams are taken from this user only
  std::string path_;
  std::string peerRuntime_;
  std::vector<Peer> peers_;
};

}  // namespace norvane
