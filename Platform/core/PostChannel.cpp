#include "Platform/core/PostChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/core/ByteOrder.h"
#include "Platform/core/RuntimeFolder.h"

namespace norvane {
namespace {

constexpr char kMagic[4] = {'N', 'V', 'P', 'M'};
constexpr uint16_t kVersion = 1;

// Dropped datagrams are told on stderr in debug builds only: a peer that
// sends garbage must not be able to fill a release build's output.
void debugLog([[maybe_unused]] const char* format, [[maybe_unused]] long value) {
#ifndef NDEBUG
  std::fprintf(stderr, "post channel: ");
  std::fprintf(stderr, format, value);
  std::fprintf(stderr, "\n");
#endif
}

bool makeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string PostChannel::encode(const PostDatagram& post) {
  std::string out(kMagic, sizeof kMagic);
  AppendLittleEndian<uint16_t>(&out, kVersion);
  AppendLittleEndian<uint16_t>(&out, 0);
  AppendLittleEndian<uint32_t>(&out, post.target);
  AppendLittleEndian<uint32_t>(&out, post.message);
  AppendLittleEndian<uint64_t>(&out, post.wParam);
  AppendLittleEndian<uint64_t>(&out, post.lParam);
  return out;
}

bool PostChannel::decode(const char* data, size_t size, PostDatagram* post) {
  if (size != kDatagramSize || std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
      ReadLittleEndian<uint16_t>(data + 4) != kVersion ||
      ReadLittleEndian<uint16_t>(data + 6) != 0) {
    return false;
  }
  post->target = ReadLittleEndian<uint32_t>(data + 8);
  post->message = ReadLittleEndian<uint32_t>(data + 12);
  post->wParam = ReadLittleEndian<uint64_t>(data + 16);
  post->lParam = ReadLittleEndian<uint64_t>(data + 24);
  return post->target != 0;
}

PlatformStatus PostChannel::socketPath(pid_t pid, std::string* path) {
  std::string folder;
  if (RuntimeFolder(&folder) != kPlatformOk) return kPlatformNoRuntimeFolder;
  *path = socketPathIn(folder, pid);
  return kPlatformOk;
}

std::string PostChannel::socketPathIn(const std::string& runtimeFolder, pid_t pid) {
  return runtimeFolder + "/post-" + std::to_string(pid) + ".sock";
}

PostChannel::~PostChannel() { close(); }

void PostChannel::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (owner_ == ::getpid()) ::unlink(path_.c_str());
}

PlatformStatus PostChannel::open() {
  if (fd_ >= 0) return kPlatformOk;
  std::string path;
  PlatformStatus status = socketPath(::getpid(), &path);
  if (status != kPlatformOk) return status;
  sockaddr_un address{};
  if (!makeAddress(path, &address)) return kPlatformNoRuntimeFolder;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kPlatformSystemError;
  int on = 1;
  // A socket left by an ended process that had our pid is in the way.
  ::unlink(path.c_str());
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0) {
    ::close(fd);
    return kPlatformSystemError;
  }
  fd_ = fd;
  owner_ = ::getpid();
  path_ = path;
  return kPlatformOk;
}

PlatformStatus PostChannel::send(pid_t pid, const PostDatagram& post) {
  PlatformStatus status = open();
  if (status != kPlatformOk) return status;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) runtime = "";
  if (pid != peer_ || peerRuntime_ != runtime) {
    std::string path;
    status = socketPath(pid, &path);
    if (status != kPlatformOk) return status;
    peer_ = 0;
    if (!makeAddress(path, &peerAddress_)) return kPlatformNoRuntimeFolder;
    peer_ = pid;
    peerRuntime_ = runtime;
  }
  const sockaddr_un& address = peerAddress_;
  std::string bytes = encode(post);
  for (;;) {
    ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == static_cast<ssize_t>(bytes.size())) return kPlatformOk;
    if (sent >= 0) return kPlatformSystemError;
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
        return kPlatformQueueFull;
      case ECONNREFUSED:
      case ENOENT:
      case ENOTDIR:
        return kPlatformOk;  // the process has gone: the post is dropped
      default:
        return kPlatformSystemError;
    }
  }
}

void PostChannel::drain(const std::function<void(const PostDatagram&)>& deliver) {
  if (fd_ < 0) return;
  for (;;) {
    char data[kDatagramSize * 2];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec vector{data, sizeof data};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(fd_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more waiting
    }
    const ucred* sender = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
      }
    }
    if (sender == nullptr || sender->uid != ::getuid()) {
      debugLog("ignored a datagram from uid %ld", sender ? static_cast<long>(sender->uid) : -1L);
      continue;
    }
    PostDatagram post;
    if ((header.msg_flags & MSG_TRUNC) != 0 || !decode(data, static_cast<size_t>(got), &post)) {
      debugLog("dropped a malformed datagram of %ld bytes", static_cast<long>(got));
      continue;
    }
    deliver(post);
  }
}

}  // namespace norvane
