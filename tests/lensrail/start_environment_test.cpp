// What the toolkit's start gets where the environment gives it too little:
// a runtime folder of its own.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../test_helpers.h"
#include "start_environment.h"

class StartEnvironment : public TempFolder {};

TEST_F(StartEnvironment, RuntimeFolderFound)
{
  std::string file = path("file"), other = path("other"), taken = path("taken");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((other + "/.run").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
  close(open((taken + "/.run").c_str(), O_CREAT | O_WRONLY, 0600));
  struct {
    const char *name;
    const char *runtime;
    std::string home;
    bool found;
  } rows[] = {
      {"XDG_RUNTIME_DIR set", "/run/user/1000", file, true},
      {"XDG_RUNTIME_DIR set and empty", "", file, true},
      {"no HOME", NULL, "", false},
      {"a home where .run can be made", NULL, folder, true},
      {"a home with its .run", NULL, other, true},
      {".run that is not a folder", NULL, taken, false},
      {"a home that is a file", NULL, file, false},
      {"a home that cannot be made", NULL, file + "/home", false},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    const char *given = row.home.empty() && !row.runtime ? NULL : row.home.c_str();
    EXPECT_EQ(runtime_folder_found(row.runtime, given), row.found);
  }
  // A .run of another user is refused by the toolkit.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((other + "/.run").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(runtime_folder_found(NULL, other.c_str()));
  }
}

TEST_F(StartEnvironment, PrivateRuntimeFolderForTheStart)
{
  ASSERT_TRUE(make_start_runtime_folder(folder.c_str()));
  std::string made = start_runtime_folder;
  EXPECT_EQ(made.rfind(folder + "/", 0), 0u) << made;
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  remove_start_runtime_folder();
  EXPECT_EQ(stat(made.c_str(), &st), -1);
  EXPECT_STREQ(start_runtime_folder, "");

  // Without TMPDIR: in /tmp.
  ASSERT_TRUE(make_start_runtime_folder(NULL));
  EXPECT_EQ(std::string(start_runtime_folder).rfind("/tmp/", 0), 0u) << start_runtime_folder;
  remove_start_runtime_folder();

  // Where nothing can be made.
  std::string file = path("file");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  errno = 0;
  EXPECT_FALSE(make_start_runtime_folder(file.c_str()));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_STREQ(start_runtime_folder, "");
  EXPECT_FALSE(make_start_runtime_folder(std::string(5000, 'a').c_str()));
  EXPECT_EQ(errno, ENAMETOOLONG);
  remove_start_runtime_folder();  // nothing to remove
}
