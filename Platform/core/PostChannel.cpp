/*
 * Carries fixed-size posts between processes of one user over Unix datagram sockets, one socket
 * per process at a path built from its pid. A sender opens its own channel, looks up the peer's
 * address in a small cache, encodes the post and sends it without blocking. The receiver drains
 * its socket in batches, checks the uid the kernel attached to each datagram, then decodes it and
 * hands it to the callback. Draining does nothing until the channel is open.
 */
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
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/RuntimeFolder.h"

namespace norvane {
namespace {

constexpr char kMagic[4] = {'N', 'V', 'P', 'M'};
// decode accepts this exact value only, so raising it cuts off peers that still run the old one.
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
  // The `>=` leaves room for the terminating NUL: with Linux's 108-byte sun_path, 107 characters
  // fit and 108 are refused.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// Offsets are magic 0, version 4, zero field 6, target 8, message 12, wParam 16 and lParam 24, 32
// bytes in all. decode reads the same offsets, so the two must change together. post.sender is not
// written, since the receiver takes it from the credentials.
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
  // The size is tested first, which keeps the reads at fixed offsets below inside the data.
  if (size != kDatagramSize || std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
      ReadLittleEndian<uint16_t>(data + 4) != kVersion ||
      ReadLittleEndian<uint16_t>(data + 6) != 0) {
    return false;
  }
  post->target = ReadLittleEndian<uint32_t>(data + 8);
  post->message = ReadLittleEndian<uint32_t>(data + 12);
  post->wParam = ReadLittleEndian<uint64_t>(data + 16);
  post->lParam = ReadLittleEndian<uint64_t>(data + 24);
  // Target 0 is refused after the fields are filled, so *post is meaningful only when the result
  // is true.
  return post->target != 0;
}

PlatformStatus PostChannel::socketPath(pid_t pid, std::string* path) {
  std::string folder;
  if (RuntimeFolder(&folder) != kPlatformOk) return kPlatformNoRuntimeFolder;
  *path = socketPathIn(folder, pid);
  return kPlatformOk;
}

// Sender and receiver both derive the path here and so meet without a handshake: pid 4711 gives
// "/post-4711.sock" in the folder.
std::string PostChannel::socketPathIn(const std::string& runtimeFolder, pid_t pid) {
  return runtimeFolder + "/post-" + std::to_string(pid) + ".sock";
}

PostChannel::~PostChannel() { close(); }

void PostChannel::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // A forked child inherits fd_ and owner_, but its own id differs, so it leaves its parent's
  // socket file in place.
  if (owner_ == CurrentProcessId()) ::unlink(path_.c_str());
}

PlatformStatus PostChannel::open() {
  if (fd_ >= 0) return kPlatformOk;
  std::string path;
  PlatformStatus status = socketPath(CurrentProcessId(), &path);
  if (status != kPlatformOk) return status;
  sockaddr_un address{};
  if (!makeAddress(path, &address)) return kPlatformNoRuntimeFolder;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kPlatformSystemError;
  int on = 1;
  // A socket left by an ended process that had our pid is in the way.
  ::unlink(path.c_str());
  // Credentials are switched on before bind gives the socket its name, so no datagram can arrive
  // without them.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0) {
    ::close(fd);
    return kPlatformSystemError;
  }
  // The members are set only once every step has succeeded, so a failed open leaves the channel
  // closed and can be tried again.
  fd_ = fd;
  owner_ = CurrentProcessId();
  ownUid_ = ::getuid();
  path_ = path;
  return kPlatformOk;
}

// The result points into peers_ and holds only until the next call, which may clear or shift the
// entries. *status is written only when the address is not cached.
const sockaddr_un* PostChannel::peerAddress(pid_t pid, PlatformStatus* status) {
  const std::string runtime = RuntimeSetting();
  // Cached paths were built under the earlier runtime setting, so a change drops them all.
  if (runtime != peerRuntime_) {
    peers_.clear();
    peerRuntime_ = runtime;
  }
  for (const Peer& peer : peers_) {
    if (peer.pid == pid) return &peer.address;
  }
  std::string path;
  *status = socketPath(pid, &path);
  if (*status != kPlatformOk) return nullptr;
  Peer peer{pid, {}};
  if (!makeAddress(path, &peer.address)) {
    *status = kPlatformNoRuntimeFolder;
    return nullptr;
  }
  // The oldest address goes first; a process talks to few peers at once.
  if (peers_.size() >= kPeerAddresses) peers_.erase(peers_.begin());
  peers_.push_back(peer);
  return &peers_.back().address;
}

PlatformStatus PostChannel::send(pid_t pid, const PostDatagram& post, bool* gone) {
  if (gone != nullptr) *gone = false;
  PlatformStatus status = open();
  if (status != kPlatformOk) return status;
  const sockaddr_un* address = peerAddress(pid, &status);
  if (address == nullptr) return status;
  std::string bytes = encode(post);
  for (;;) {
    ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(address), sizeof *address);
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
        // The result is still kPlatformOk, so only `gone` tells the caller that nothing was
        // delivered.
        if (gone != nullptr) *gone = true;
        return kPlatformOk;  // the process has gone: the post is dropped
      default:
        return kPlatformSystemError;
    }
  }
}

void PostChannel::drain(const std::function<void(const PostDatagram&)>& deliver) {
  if (fd_ < 0) return;
  // Up to a batch of datagrams per call; a batch that comes back short
  // found the queue empty, so no further call is needed to learn it.
  constexpr unsigned kBatch = 16;
  struct Slot {
    // The room beyond one datagram lets an overlong one show: 40 bytes arrive as 40 and fail
    // decode's size test, while more than 64 set MSG_TRUNC.
    char data[kDatagramSize * 2];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec vector;
  };
  Slot slots[kBatch];
  mmsghdr headers[kBatch];
  for (;;) {
    // recvmmsg overwrites the control lengths and flags, so each round sets the headers up afresh.
    for (unsigned i = 0; i < kBatch; ++i) {
      slots[i].vector = iovec{slots[i].data, sizeof slots[i].data};
      headers[i] = mmsghdr{};
      headers[i].msg_hdr.msg_iov = &slots[i].vector;
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_control = slots[i].control;
      headers[i].msg_hdr.msg_controllen = sizeof slots[i].control;
    }
    const int got = ::recvmmsg(fd_, headers, kBatch, MSG_DONTWAIT | MSG_CMSG_CLOEXEC, nullptr);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more waiting
    }
    for (int i = 0; i < got; ++i) deliverOne(headers[i], slots[i].data, deliver);
    // With 20 waiting, the first call takes 16 and the second 4, which ends the loop; exactly 16
    // need a second call that finds none.
    if (static_cast<unsigned>(got) < kBatch) return;
  }
}

void PostChannel::deliverOne(mmsghdr& received, const char* data,
                             const std::function<void(const PostDatagram&)>& deliver) const {
  msghdr& header = received.msg_hdr;
  const ucred* sender = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
        c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
    }
  }
  // The uid is checked before any byte of the payload is looked at.
  if (sender == nullptr || sender->uid != ownUid_) {
    debugLog("ignored a datagram from uid %ld", sender ? static_cast<long>(sender->uid) : -1L);
    return;
  }
  PostDatagram post;
  if ((header.msg_flags & MSG_TRUNC) != 0 || !decode(data, received.msg_len, &post)) {
    debugLog("dropped a malformed datagram of %ld bytes", static_cast<long>(received.msg_len));
    return;
  }
  post.sender = sender->pid;
  deliver(post);
}

}  // namespace norvane
