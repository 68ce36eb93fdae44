/*
 * Checks how shared memory and mutexes behave under system-wide names, through their own classes
 * and through shm_open on the same names. Forked children act as creators that close in good order
 * or are killed; one-character messages make the parent look only after the child has made its
 * objects. Helpers leave half-made objects or change the mode or owner of finished ones. The last
 * two tests need no object and run tables through the owner check and the name escaping.
 */
#include "Platform/core/SharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Platform/core/ForkedChildForTests.h"
#include "Platform/core/NamedMutex.h"

namespace norvane::platform {
namespace {

using testing::ForkedChild;
using testing::uniqueObjectName;

TEST(SharedMemory, ChildCreatesParentSeesBytesAndNameGoesWithCreator) {
  const std::string name = uniqueObjectName("NorvaneIMemory");
  ForkedChild child([&](ForkedChild& parent) {
    SharedMemory memory;
    if (memory.create(name, 100076) != kErrorSuccess) return 1;
    std::memcpy(memory.data(), "ring", 4);
    memory.data()[100075] = 0x5A;
    // Sent only after both writes, so the parent never compares bytes that are not there yet.
    parent.send('c');
    if (parent.receive() != 'q') return 2;
    memory.close();
    return 0;
  });
  ASSERT_EQ(child.receive(), 'c');

  SharedMemory view;
  ASSERT_EQ(view.open(name, SharedMemory::Access::kReadOnly), kErrorSuccess);
  // 100076 is no multiple of a 4096-byte page (25 pages are 102400 bytes), so this shows that the
  // size asked for is reported, not one rounded up.
  EXPECT_EQ(view.size(), 100076u);
  EXPECT_EQ(std::memcmp(view.data(), "ring", 4), 0);
  EXPECT_EQ(view.data()[100075], 0x5A);

  child.send('q');
  // Waiting for the exit puts the child's close() before the second open, which would otherwise
  // race with it.
  EXPECT_EQ(child.waitForExit(), 0);
  // The creator removed the name; the view that was open stays usable.
  SharedMemory again;
  EXPECT_EQ(again.open(name, SharedMemory::Access::kReadOnly), kErrorFileNotFound);
  EXPECT_EQ(view.data()[100075], 0x5A);
}

TEST(SharedMemory, ReadWriteViewsShareTheirBytes) {
  const std::string name = uniqueObjectName("NorvaneIMemory");
  SharedMemory created;
  ASSERT_EQ(created.create(name, 76), kErrorSuccess);
  SharedMemory opened;
  ASSERT_EQ(opened.open(name, SharedMemory::Access::kReadWrite), kErrorSuccess);
  opened.data()[40] = 7;
  EXPECT_EQ(created.data()[40], 7);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(opened.data()) % 4096, 0u);
}

TEST(SharedMemory, NameProbeGivesTheErrorClasses) {
  const std::string mapping = uniqueObjectName("NorvaneIMemory");
  const std::string mutexName = uniqueObjectName("NorvaneICMutex");
  SharedMemory created;
  ASSERT_EQ(created.create(mapping, 64), kErrorSuccess);
  NamedMutex mutex;
  ASSERT_EQ(mutex.create(mutexName, false), kErrorSuccess);

  SharedMemory probe;
  // Memory and mutexes share one set of names: creating over either kind finds the name taken,
  // while opening a mutex as memory fails on its kind.
  EXPECT_EQ(probe.create(mapping, 64), kErrorAlreadyExists);
  EXPECT_EQ(probe.create(mutexName, 64), kErrorAlreadyExists);
  EXPECT_EQ(probe.open(mutexName, SharedMemory::Access::kReadOnly), kErrorInvalidHandle);
  EXPECT_EQ(probe.open(uniqueObjectName("NorvaneSNMem"), SharedMemory::Access::kReadOnly),
            kErrorFileNotFound);
  EXPECT_EQ(probe.open("", SharedMemory::Access::kReadOnly), kErrorInvalidName);
  EXPECT_EQ(probe.create(std::string(300, 'x'), 64), kErrorInvalidName);
  EXPECT_EQ(probe.create(uniqueObjectName("Empty"), 0), kErrorInvalidParameter);
  EXPECT_FALSE(probe.isOpen());
}

TEST(SharedMemory, CloseRemovesTheNameSoItCanBeCreatedAgain) {
  const std::string name = uniqueObjectName("NorvaneIMemory");
  SharedMemory memory;
  ASSERT_EQ(memory.create(name, 128), kErrorSuccess);
  // The object stays in scope, so close() itself has to remove the name, not the destructor.
  memory.close();
  SharedMemory probe;
  EXPECT_EQ(probe.open(name, SharedMemory::Access::kReadOnly), kErrorFileNotFound);
  EXPECT_EQ(probe.create(name, 128), kErrorSuccess);
}

TEST(SharedMemory, NameLeftByAKilledCreatorIsAbsentAndCanBeCreatedAgain) {
  const std::string name = uniqueObjectName("NorvaneSNMem");
  ForkedChild child([&](ForkedChild& parent) {
    SharedMemory memory;
    if (memory.create(name, 32) != kErrorSuccess) return 1;
    parent.send('c');
    // The child waits here with the object open until it is killed, so neither close() nor a
    // destructor removes the name.
    parent.receive(60000);
    return 0;
  });
  ASSERT_EQ(child.receive(), 'c');
  child.kill();

  SharedMemory memory;
  EXPECT_EQ(memory.open(name, SharedMemory::Access::kReadOnly), kErrorFileNotFound);
  ASSERT_EQ(memory.create(name, 32), kErrorSuccess);
  EXPECT_EQ(memory.data()[0], 0);  // a fresh object, not the dead one's
}

TEST(NamedSegment, RemoveStaleTakesOnlyTheObjectsOfEndedCreators) {
  const std::string prefix = uniqueObjectName("NorvaneSweep");
  ForkedChild child([&](ForkedChild& parent) {
    SharedMemory first;
    NamedMutex second;
    if (first.create(prefix + "-a", 32) != kErrorSuccess) return 1;
    if (second.create(prefix + "-b", true) != kErrorSuccess) return 2;
    parent.send('c');
    parent.receive(60000);
    return 0;
  });
  ASSERT_EQ(child.receive(), 'c');
  child.kill();
  // This one has the same prefix, but its creator, the test process, still runs; the sweep must
  // pass over it and count only -a and -b.
  SharedMemory live;
  ASSERT_EQ(live.create(prefix + "-live", 32), kErrorSuccess);

  EXPECT_EQ(NamedSegment::removeStale(prefix), 2u);
  for (const char* left : {"-a", "-b"}) {
    // Looked up with shm_open, because SharedMemory::open() reports a dead creator's object as not
    // found even without a sweep and would prove nothing.
    const std::string objectName = NamedSegment::objectNameFor(prefix + left, ::geteuid());
    const int fd = ::shm_open(objectName.c_str(), O_RDONLY, 0);
    EXPECT_LT(fd, 0) << left;
    if (fd >= 0) ::close(fd);
  }
  SharedMemory again;
  EXPECT_EQ(again.open(prefix + "-live", SharedMemory::Access::kReadOnly), kErrorSuccess);
}

// An object under `name` as a creator leaves it that ends before it has
// published it: `size` bytes, no magic. The descriptor is returned open.
int leaveHalfMade(const std::string& name, off_t size) {
  const std::string objectName = NamedSegment::objectNameFor(name, ::geteuid());
  // O_EXCL makes sure that the object is new. ftruncate fills it with zero bytes, so a sized
  // object has zeros where the magic would be; taking the lock is left to the caller.
  const int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd >= 0 && ::ftruncate(fd, size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Asks the system directly, since SharedMemory::open() would itself clear a half-made object. One
// that cannot be opened for reading counts as gone.
bool nameExists(const std::string& name) {
  const std::string objectName = NamedSegment::objectNameFor(name, ::geteuid());
  const int fd = ::shm_open(objectName.c_str(), O_RDONLY, 0);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// A creator killed between making the name and publishing the object left
// it half-made; nothing tells who made it but that nobody is at work on it.
// Such a name must not block its next creator for ever.
TEST(NamedSegment, HalfMadeObjectOfAGoneCreatorIsAbsentAndTakenOver) {
  struct Row {
    const char* name;
    off_t size;
  };
  const Row rows[] = {{"no size yet", 0}, {"header page without its magic", 8192}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Opening, creating and sweeping each get a name of their own, because the first of them to
    // meet a leftover clears it.
    const std::string opened = uniqueObjectName("NorvaneIMemory");
    const std::string created = uniqueObjectName("NorvaneISMutex");
    const std::string swept = uniqueObjectName("NorvaneHalf");
    for (const std::string& name : {opened, created, swept}) {
      const int fd = leaveHalfMade(name, row.size);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    SharedMemory probe;
    EXPECT_EQ(probe.open(opened, SharedMemory::Access::kReadOnly), kErrorFileNotFound);
    EXPECT_FALSE(nameExists(opened));
    NamedMutex mutex;
    EXPECT_EQ(mutex.create(created, true), kErrorSuccess);
    EXPECT_EQ(NamedSegment::removeStale(swept), 1u);
    EXPECT_FALSE(nameExists(swept));
  }
}

// An object its creator is still making (it holds the object's lock) is
// nobody else's to take: creating the name fails and a sweep leaves it.
TEST(NamedSegment, ObjectBeingMadeStaysTaken) {
  const std::string name = uniqueObjectName("NorvaneIMemory");
  const int fd = leaveHalfMade(name, 0);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file description, so the calls below, which open the object
  // anew, conflict with it even within one process. Without the lock this is the same empty object
  // that the test above lets others take over.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  SharedMemory other;
  EXPECT_EQ(other.create(name, 64), kErrorAlreadyExists);
  EXPECT_EQ(NamedSegment::removeStale(name), 0u);
  EXPECT_TRUE(nameExists(name));
  // Its creator gone, the name is free again.
  ::close(fd);
  EXPECT_EQ(other.create(name, 64), kErrorSuccess);
}

// Changes the object behind `name` as another user or a careless program
// could, through the system's own handle on it.
void tamper(const std::string& name, const std::function<int(int)>& change) {
  const std::string objectName = NamedSegment::objectNameFor(name, ::geteuid());
  const int fd = ::shm_open(objectName.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(change(fd), 0);
  ::close(fd);
}

TEST(SharedMemory, OpenRefusesAnObjectOpenToOthers) {
  const std::string name = uniqueObjectName("NorvaneIMemory");
  SharedMemory created;
  ASSERT_EQ(created.create(name, 64), kErrorSuccess);
  // The owner stays the same, so the read bits for group and others alone must cause the refusal.
  tamper(name, [](int fd) { return ::fchmod(fd, 0644); });
  SharedMemory opened;
  EXPECT_EQ(opened.open(name, SharedMemory::Access::kReadOnly), kErrorAccessDenied);
}

TEST(SharedMemory, OpenRefusesAnObjectOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
  const std::string name = uniqueObjectName("NorvaneIMemory");
  SharedMemory created;
  ASSERT_EQ(created.create(name, 64), kErrorSuccess);
  // A group of -1 leaves the group unchanged. The object keeps the name built from this user's id,
  // so open() still finds it and must refuse it by its owner.
  tamper(name, [](int fd) { return ::fchown(fd, 4242, static_cast<gid_t>(-1)); });
  SharedMemory opened;
  EXPECT_EQ(opened.open(name, SharedMemory::Access::kReadWrite), kErrorAccessDenied);
  NamedMutex mutex;
  // The object is memory, not a mutex, yet the refusal is the owner's and not kErrorInvalidHandle.
  EXPECT_EQ(mutex.open(name), kErrorAccessDenied);
}

TEST(NamedSegment, OwnerCheck) {
  struct Case {
    const char* edge;
    uid_t owner;
    mode_t mode;
    SystemError expected;
  };
  const uid_t me = 1000;
  // The owner must match exactly, with no exception for root. A mode is refused for a bit within
  // 0077: 0640 leaves 040, 0602 leaves 02 and 0610 leaves 010, while 0600 and 0400 leave 0.
  const Case cases[] = {
      {"own, owner read-write", me, S_IFREG | 0600, kErrorSuccess},
      {"own, owner read-only", me, S_IFREG | 0400, kErrorSuccess},
      {"another user's", 1001, S_IFREG | 0600, kErrorAccessDenied},
      {"root's, for a user", 0, S_IFREG | 0600, kErrorAccessDenied},
      {"group may read", me, S_IFREG | 0640, kErrorAccessDenied},
      {"others may write", me, S_IFREG | 0602, kErrorAccessDenied},
      {"group may only execute", me, S_IFREG | 0610, kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    struct stat status {};
    status.st_uid = c.owner;
    status.st_mode = c.mode;
    EXPECT_EQ(NamedSegment::checkOwner(status, me), c.expected) << c.edge;
  }
}

TEST(NamedSegment, ObjectNames) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // The 7 is the user id. A slash is escaped because a shared memory name may hold one only at its
  // start, and a percent sign so that "a/b" and "a%2Fb" stay two objects. Escaping goes byte by
  // byte: the two UTF-8 bytes of one letter become %C3%A9.
  const Case cases[] = {
      {"NorvaneIMemory12-3", "/norvane-7-NorvaneIMemory12-3"},
      {"a/b", "/norvane-7-a%2Fb"},
      {"Local\\x", "/norvane-7-Local%5Cx"},
      {"50%", "/norvane-7-50%25"},  // the escape byte itself is escaped
      {"a%2Fb", "/norvane-7-a%252Fb"},
      {"sp ace.\xC3\xA9", "/norvane-7-sp%20ace.%C3%A9"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamedSegment::objectNameFor(c.name, 7), c.expected) << c.name;
  }
  // The part before the name takes 11 bytes: 11 + 200 = 211 fits, while 11 + 250 = 261 passes the
  // 255 that Linux allows and gives an empty result. Escaped bytes count, so 90 slashes are too
  // long although 11 + 90 would fit.
  EXPECT_EQ(NamedSegment::objectNameFor(std::string(200, 'x'), 7).size(), 211u);
  EXPECT_EQ(NamedSegment::objectNameFor(std::string(250, 'x'), 7), "");
  EXPECT_EQ(NamedSegment::objectNameFor(std::string(90, '/'), 7), "");  // 270 escaped bytes
}

}  // namespace
}  // namespace norvane::platform
