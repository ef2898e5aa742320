// The programs' shmget and shmat, which this test links as they do: a
// segment that this process made is marked for removal once attached and
// stays usable; one made with a key, or by another process, is left
// alone; an ending signal removes one made and not yet attached.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "shared_memory.h"

static int new_segment()
{
  return shmget(IPC_PRIVATE, 65536, IPC_CREAT | 0600);
}

// A system whose table of segments is full (of what other programs left)
// can test nothing here.
#define SKIP_WITHOUT_ROOM()                                                                        \
  do {                                                                                             \
    int probe = new_segment();                                                                     \
    if (probe == -1 && errno == ENOSPC)                                                            \
      GTEST_SKIP() << "the system's table of shared memory segments is full";                      \
    shmctl(probe, IPC_RMID, NULL);                                                                 \
  } while (0)

// 1: marked for removal, 0: not marked, -1: gone.
static int marked(int id)
{
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) != 0)
    return -1;
  return (ds.shm_perm.mode & SHM_DEST) ? 1 : 0;
}

// Removed after the test, also when it fails.
struct Segment {
  int id;
  explicit Segment(int made) : id(made) {}
  ~Segment()
  {
    if (id >= 0)
      shmctl(id, IPC_RMID, NULL);
  }
};

// Runs body in a child, which writes what it finds to the descriptor it is
// given; returns what it wrote once it has ended, as it must, with 0.
static std::string from_child(const std::function<void(int)> &body)
{
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return "";
  }
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    body(ends[1]);
    _exit(0);
  }
  close(ends[1]);
  std::string got;
  char chunk[64];
  ssize_t n;
  while (child > 0 && (n = read(ends[0], chunk, sizeof(chunk))) > 0)
    got.append(chunk, (size_t)n);
  close(ends[0]);
  int status = -1;
  EXPECT_TRUE(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0);
  return got;
}

TEST(SharedMemory, OwnSegmentIsMarkedOnceAttachedAndStaysUsable)
{
  SKIP_WITHOUT_ROOM();
  Segment s(new_segment());
  ASSERT_GE(s.id, 0);
  EXPECT_EQ(marked(s.id), 0);
  char *memory = (char *)shmat(s.id, NULL, 0);
  ASSERT_NE(memory, (char *)-1);
  EXPECT_EQ(marked(s.id), 1);
  // A marked segment can still be attached, as the X server does after the
  // program, and both see the same memory.
  char *again = (char *)shmat(s.id, NULL, 0);
  ASSERT_NE(again, (char *)-1);
  memory[100] = 'x';
  EXPECT_EQ(again[100], 'x');
  shmdt(again);
  EXPECT_EQ(marked(s.id), 1);
  shmdt(memory);
  EXPECT_EQ(marked(s.id), -1);
}

TEST(SharedMemory, SegmentOfAnotherProcessIsLeftAlone)
{
  SKIP_WITHOUT_ROOM();
  std::string got = from_child([](int out) {
    int id = new_segment();
    _exit(write(out, &id, sizeof(id)) == sizeof(id) ? 0 : 1);
  });
  int id = -1;
  ASSERT_EQ(got.size(), sizeof(id));
  memcpy(&id, got.data(), sizeof(id));
  Segment s(id);
  ASSERT_GE(s.id, 0);
  void *memory = shmat(s.id, NULL, 0);
  ASSERT_NE(memory, (void *)-1);
  EXPECT_EQ(marked(s.id), 0);
  shmdt(memory);
  EXPECT_EQ(marked(s.id), 0);
}

// A segment made with a key is there for other processes to find: after
// this process has attached it, another one still gets it by its key.
TEST(SharedMemory, KeyedSegmentIsLeftForOthers)
{
  SKIP_WITHOUT_ROOM();
  key_t key = (key_t)(0x5ca80000 + getpid() % 65536);
  Segment s(shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0600));
  ASSERT_GE(s.id, 0);
  char *memory = (char *)shmat(s.id, NULL, 0);
  ASSERT_NE(memory, (char *)-1);
  EXPECT_EQ(marked(s.id), 0);
  memory[0] = 'k';
  std::string got = from_child([key](int out) {
    int id = shmget(key, 0, 0);
    char *found = id == -1 ? NULL : (char *)shmat(id, NULL, SHM_RDONLY);
    char c = found && found != (char *)-1 ? found[0] : '-';
    _exit(write(out, &c, 1) == 1 ? 0 : 1);
  });
  EXPECT_EQ(got, "k");
  shmdt(memory);
  EXPECT_EQ(marked(s.id), 0);
}

TEST(SharedMemory, FailedAttachKeepsItsError)
{
  SKIP_WITHOUT_ROOM();
  Segment s(new_segment());
  ASSERT_GE(s.id, 0);
  struct {
    const char *name;
    int id;
    const void *address;
    int error;
  } rows[] = {
      {"no such segment", -1, NULL, EINVAL},
      {"unaligned address without SHM_RND", s.id, (const void *)1, EINVAL},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    errno = 0;
    EXPECT_EQ(shmat(row.id, row.address, 0), (void *)-1);
    EXPECT_EQ(errno, row.error);
  }
  // A failed attach marks nothing.
  EXPECT_EQ(marked(s.id), 0);
}

// What an ending signal finds between the engine's shmget and its shmat,
// two threads' worth of it, and what a thread makes after it: in a child,
// as the end is for good. Each row's outcome comes back as a byte: 'g'
// gone (or never made), 'm' marked, 'k' kept.
TEST(SharedMemory, AnEndRemovesWhatIsNotAttached)
{
  SKIP_WITHOUT_ROOM();
  std::string outcome = from_child([](int out) {
    auto report = [out](int id) {
      int state = id == -1 ? -1 : marked(id);
      char c = state == -1 ? 'g' : state == 1 ? 'm' : 'k';
      if (write(out, &c, 1) != 1)
        _exit(1);
      if (id != -1)
        shmctl(id, IPC_RMID, NULL);
    };
    int attached = new_segment();
    void *memory = shmat(attached, NULL, 0);
    int made = new_segment();
    int made_too = new_segment();
    int keyed = shmget((key_t)(0x5ca70000 + getpid() % 65536), 4096, IPC_CREAT | IPC_EXCL | 0600);
    remove_unattached_shared_memory();
    int after = new_segment();
    int after_error = errno;
    report(made);
    report(made_too);
    report(attached);
    report(keyed);
    report(after);
    // The engine takes a failed shmget for no shared memory, and draws
    // without.
    char made_nothing = after == -1 && after_error == ENOMEM ? 'n' : 'y';
    if (write(out, &made_nothing, 1) != 1)
      _exit(1);
    shmdt(memory);
  });
  // Made and not attached: gone, both; attached: marked already and still
  // there; with a key: made for other processes, kept; asked for after the
  // end: never made.
  EXPECT_EQ(outcome, "ggmkgn");
}
