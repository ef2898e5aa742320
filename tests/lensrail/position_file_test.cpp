// The position file on the card: which links are followed, and the lock
// file, which is never followed nor waited on when it is no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../test_helpers.h"
#include "position_file.h"
#include "positions.h"

class PositionFile : public TempFolder {
protected:
  void SetUp() override
  {
    TempFolder::SetUp();
    copy_text(af_positions_file, path("af.txt").c_str());
    af_positions_file_too_long = false;
    button_number = 6;
    reset_af_positions();
  }
};

TEST_F(PositionFile, LinksInAFolderThatEveryoneMayWriteAreFollowedAsTheKernelWould)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "links of another user need root to make";
  struct {
    mode_t folder_mode;
    uid_t folder_owner, link_owner;
    bool followed;
  } cases[] = {
      {01777, 0, 1000, false},    // /tmp and another user's link
      {01777, 1000, 1000, true},  // the folder's owner's link
      {01777, 1000, 0, true},     // the bar's own link
      {00777, 0, 1000, true},     // not sticky
      {01755, 0, 1000, true},     // sticky, but only its owner writes there
  };
  for (auto &c : cases) {
    std::string sub = path("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(chown(sub.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(sub.c_str(), c.folder_mode), 0);
    ASSERT_EQ(symlink("real", (sub + "/link").c_str()), 0);
    ASSERT_EQ(lchown((sub + "/link").c_str(), c.link_owner, c.link_owner), 0);
    char target[PATH_MAX];
    const char *reason = resolve_links((sub + "/link").c_str(), target, sizeof(target));
    if (c.followed) {
      EXPECT_EQ(reason, nullptr) << std::oct << c.folder_mode << " " << c.link_owner;
      EXPECT_EQ(std::string(target), sub + "/real");
    } else {
      EXPECT_EQ(reason, foreign_link) << std::oct << c.folder_mode << " " << c.link_owner;
    }
    unlink((sub + "/link").c_str());
    rmdir(sub.c_str());
  }
}

TEST_F(PositionFile, ALockFileThatIsNoFileIsNeitherFollowedNorWaitedOn)
{
  // A link to a file that another holds locked: followed, it would hold
  // the bar for a second and have it say so.
  int held = open(path("held").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct {
    const char *kind;
  } cases[] = {{"dangling link"}, {"link to a locked file"}, {"FIFO"}};
  for (auto &c : cases) {
    unlink(path(lock_name).c_str());
    if (strcmp(c.kind, "FIFO") == 0)
      ASSERT_EQ(mkfifo(path(lock_name).c_str(), 0644), 0);
    else
      ASSERT_EQ(
          symlink(strcmp(c.kind, "dangling link") == 0 ? "made" : "held", path(lock_name).c_str()),
          0);
    testing::internal::CaptureStdout();
    save_af_positions();
    load_af_positions();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Positions not"), std::string::npos)
        << c.kind;
    EXPECT_EQ(text_of("af.txt"), "1000\n1000\n1000\n1000\n1000\n1000\n") << c.kind;
    struct stat st;
    EXPECT_NE(stat(path("made").c_str(), &st), 0) << c.kind;
    ASSERT_EQ(lstat(path(lock_name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) << c.kind;
    unlink(path("af.txt").c_str());
  }
  close(held);
}
