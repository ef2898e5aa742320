#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../test_helpers.h"
#include "position_file.h"
#include "positions.h"

class Positions : public TempFolder {
protected:
  void SetUp() override
  {
    TempFolder::SetUp();
    use_file("af.txt");
    af_positions_file_too_long = false;
    button_number = 6;
    reset_af_positions();
  }

  void use_file(const std::string &name) { copy_text(af_positions_file, path(name).c_str()); }
  void write(const std::string &content, const std::string &name = "af.txt")
  {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string read(const std::string &name = "af.txt") { return text_of(name); }
  std::vector<int> slots(unsigned n) { return std::vector<int>(af_positions, af_positions + n); }
  std::vector<std::string> files()
  {
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
    return names;
  }
};

TEST_F(Positions, MissingFileKeepsDefaults)
{
  load_af_positions();
  EXPECT_EQ(slots(7), (std::vector<int>{1000, 1000, 1000, 1000, 1000, 1000, 0}));
}

TEST_F(Positions, ShortFileFillsTheFirstSlotsAndSaveWritesAll)
{
  write("120\n-40\n");
  load_af_positions();
  EXPECT_EQ(slots(6), (std::vector<int>{120, -40, 1000, 1000, 1000, 1000}));
  save_af_positions();
  EXPECT_EQ(read(), "120\n-40\n1000\n1000\n1000\n1000\n");
}

TEST_F(Positions, LinesAreReadLikeAtoi)
{
  // blanks then digits then letters; empty; letters; CRLF; an empty last line
  write("  42abc\n\nletters\n7\r\n99999999999\n-5\n\n");
  button_number = 8;
  af_positions[6] = af_positions[7] = 555;
  load_af_positions();
  EXPECT_EQ(slots(8), (std::vector<int>{42, 0, 0, 7, 2147483647, -5, 0, 555}));
}

TEST_F(Positions, LastLineWithoutLineEndIsTaken)
{
  write("3\n4");
  load_af_positions();
  EXPECT_EQ(slots(3), (std::vector<int>{3, 4, 1000}));
}

TEST_F(Positions, EmptyFileLeavesSlotsAsTheyWere)
{
  write("");
  af_positions[2] = 77;
  load_af_positions();
  EXPECT_EQ(slots(6), (std::vector<int>{1000, 1000, 77, 1000, 1000, 1000}));
}

TEST_F(Positions, FortyLinesFillAllSlotsAndSaveKeepsTheLinesAfterTheButtons)
{
  std::string content;
  for (int i = 1; i <= 45; i++)
    content += std::to_string(i * 10) + "\n";
  write(content);
  load_af_positions();
  EXPECT_EQ(af_positions[0], 10);
  EXPECT_EQ(af_positions[39], 400);  // lines past the 40th have no slot
  af_positions[5] = -6;
  save_af_positions();
  EXPECT_EQ(read(), "10\n20\n30\n40\n50\n-6\n" + content.substr(content.find("70\n")));
}

TEST_F(Positions, SaveWritesTheButtonsLinesAndKeepsTheRest)
{
  write("1\n2\n3\n4\n5\n6\n7\n8\n");
  button_number = 3;
  af_positions[0] = -2147483647 - 1;
  af_positions[1] = 0;
  af_positions[2] = 2147483647;
  save_af_positions();
  EXPECT_EQ(read(), "-2147483648\n0\n2147483647\n4\n5\n6\n7\n8\n");
  EXPECT_EQ(files(), std::vector<std::string>{"af.txt"});  // no temporary left
}

TEST_F(Positions, SaveKeepsModeAndSymbolicLink)
{
  write("1\n", "real.txt");
  chmod(path("real.txt").c_str(), 0640);
  ASSERT_EQ(symlink("real.txt", path("af.txt").c_str()), 0);
  save_af_positions();
  struct stat link, real;
  ASSERT_EQ(lstat(path("af.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(stat(path("real.txt").c_str(), &real), 0);
  EXPECT_EQ(real.st_mode & 07777, 0640u);
  EXPECT_EQ(read("real.txt"), "1000\n1000\n1000\n1000\n1000\n1000\n");
}

TEST_F(Positions, FailedSaveLeavesTheOldFileExactlyAsItWas)
{
  write("11\n22\n33\n44\n55\n66\n");
  button_number = 40;
  for (unsigned i = 0; i < max_buttons; i++)
    af_positions[i] = -2147483647 - 1;
  // A file-size limit makes the write fail part-way, as a full card does.
  struct rlimit old_limit, limit = {64, 64};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  limit.rlim_max = old_limit.rlim_max;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  save_af_positions();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(read(), "11\n22\n33\n44\n55\n66\n");
  EXPECT_EQ(files(), std::vector<std::string>{"af.txt"});
}

TEST_F(Positions, SaveIntoMissingFolderDoesNothing)
{
  use_file("no/such/folder/af.txt");
  save_af_positions();
  EXPECT_TRUE(files().empty());
}

TEST_F(Positions, TableLinesAndTheOldLinesAfterThem)
{
  button_number = 2;
  af_positions[0] = 7;
  af_positions[1] = -8;
  char head[table_lines_max];
  EXPECT_EQ(std::string(head, table_lines(head)), "7\n-8\n");
  button_number = 40;
  for (unsigned i = 0; i < max_buttons; i++)
    af_positions[i] = -2147483647 - 1;
  EXPECT_EQ(table_lines(head), table_lines_max);  // the longest fits

  // Where the old file's lines after the bar's own begin, also when they
  // come in several pieces of a read.
  struct {
    std::vector<std::string> pieces;
    unsigned lines;
    size_t kept_from;
  } cases[] = {
      {{""}, 2, 0},
      {{"1\n"}, 2, 2},
      {{"1\n2"}, 2, 3},  // no line end: the whole file is the bar's
      {{"1\n2\n"}, 2, 4},
      {{"1\n2\n3"}, 2, 4},
      {{"1\n2\n\nx y\r\n-0\n"}, 2, 4},
      {{"1\n2\n3\n"}, 0, 0},
      {{"12", "34\n", "\n", "5\n6"}, 3, 8},
      {{"\n\n\n"}, 2, 2},
  };
  for (auto &c : cases) {
    unsigned lines = c.lines;
    size_t at = 0;
    std::string whole;
    for (auto &p : c.pieces) {
      whole += p;
      if (lines > 0)
        at += skip_lines(p.data(), p.size(), &lines);
    }
    EXPECT_EQ(at, c.kept_from) << whole << " " << c.lines;
  }
}

TEST_F(Positions, LinksAreFollowedToTheFileTheyName)
{
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real/pos", path("rel").c_str()), 0);
  ASSERT_EQ(symlink(path("rel").c_str(), path("abs").c_str()), 0);
  ASSERT_EQ(symlink("../loop2", path("real/loop1").c_str()), 0);
  ASSERT_EQ(symlink("real/loop1", path("loop2").c_str()), 0);
  char target[PATH_MAX];
  ASSERT_EQ(resolve_links(path("abs").c_str(), target, sizeof(target)), nullptr);
  EXPECT_EQ(std::string(target), path("real/pos"));  // dangling: not made yet
  ASSERT_EQ(resolve_links(path("none").c_str(), target, sizeof(target)), nullptr);
  EXPECT_EQ(std::string(target), path("none"));
  EXPECT_STREQ(resolve_links(path("loop2").c_str(), target, sizeof(target)), strerror(ELOOP));
}

TEST_F(Positions, OnlyRegularFilesAreOpened)
{
  write("1\n");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  struct {
    std::string path;
    bool opened;
    const char *reason;
  } cases[] = {
      {path("af.txt"), true, nullptr},
      {path("none"), false, nullptr},
      {path("fifo"), false, "not a regular file"},  // and no wait for a writer
      {"/dev/null", false, "not a regular file"},
      {path("dir"), false, "Is a directory"},
  };
  for (auto &c : cases) {
    const char *reason = "unset";
    int fd = open_regular(c.path.c_str(), O_RDONLY, &reason);
    EXPECT_EQ(fd >= 0, c.opened) << c.path;
    if (fd >= 0)
      close(fd);
    else if (c.reason)
      EXPECT_STREQ(reason, c.reason) << c.path;
    else
      EXPECT_EQ(reason, nullptr) << c.path;
  }
}

TEST_F(Positions, HardLinkedFileIsWrittenInPlaceAndAnotherIsReplaced)
{
  write("1\n");
  ASSERT_EQ(link(path("af.txt").c_str(), path("other").c_str()), 0);
  write("9\n", save_temp_name);  // what a cut save left goes on this road too
  struct stat before, after;
  ASSERT_EQ(stat(path("af.txt").c_str(), &before), 0);
  save_af_positions();
  ASSERT_EQ(stat(path("af.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read("other"), "1000\n1000\n1000\n1000\n1000\n1000\n");
  std::vector<std::string> names = files();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"af.txt", "other"}));

  ASSERT_EQ(unlink(path("other").c_str()), 0);
  save_af_positions();
  ASSERT_EQ(stat(path("af.txt").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(files(), std::vector<std::string>{"af.txt"});
}

TEST_F(Positions, LongestNameSavesAndALeftoverIsReused)
{
  // The whole 5th argument: a name of 254 bytes in the folder the bar runs in.
  std::string name(254, 'n');
  copy_text(af_positions_file, name.c_str());
  write("5\n", save_temp_name);  // what a save cut off before its rename left
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(folder.c_str()), 0);
  save_af_positions();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(read(name), "1000\n1000\n1000\n1000\n1000\n1000\n");
  EXPECT_EQ(files(), std::vector<std::string>{name});
}

TEST_F(Positions, FailedSaveSaysWhy)
{
  ASSERT_EQ(mkdir(path("af.txt").c_str(), 0755), 0);
  testing::internal::CaptureStdout();
  save_af_positions();
  load_af_positions();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Positions not saved to " + path("af.txt") + ": Is a directory\n" +
                "Positions not loaded from " + path("af.txt") + ": Is a directory\n");
  af_positions_file_too_long = true;
  testing::internal::CaptureStdout();
  save_af_positions();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Positions not saved: the file name is longer than 254 bytes\n");
}

TEST_F(Positions, SaveWaitsWhileAnotherHoldsTheLock)
{
  // Another bar in the middle of its save, as far as the lock goes.
  write("1\n");
  int other = open(path(lock_name).c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  pid_t saver = fork();
  if (saver == 0) {
    close(other);  // the lock belongs to the open file, which the child shares
    save_af_positions();
    _exit(0);
  }
  usleep(200 * 1000);
  EXPECT_EQ(read(), "1\n");
  close(other);
  int status = -1;
  ASSERT_EQ(waitpid(saver, &status, 0), saver);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read(), "1000\n1000\n1000\n1000\n1000\n1000\n");
  std::vector<std::string> names = files();
  EXPECT_EQ(names, std::vector<std::string>{"af.txt"});
}

TEST_F(Positions, InPlaceSaveMovesTheKeptLinesBothWays)
{
  // A second name keeps the save in place; the bar's lines grow, shrink or
  // keep their length, before kept lines longer than one piece of a copy.
  std::string tail;
  for (int i = 0; tail.size() < 300000; i++)
    tail += std::to_string(i * 7919 % 100003) + "\n";
  struct {
    const char *name;
    std::string old;
    int value;
  } cases[] = {
      {"grows", "1\n2\n3\n" + tail, -2147483647 - 1},
      {"shrinks", "-1000000000\n-2000000000\n-1\n" + tail, 5},
      {"same length", "1\n2\n3\n" + tail, 9},
      {"grows, no kept lines", "1\n", 123456},
      {"shrinks, no kept lines", "123456\n123456\n123456\n", 1},
      {"no line end", "1\n2\n3\n4", 77},
  };
  button_number = 3;
  for (auto &c : cases) {
    write(c.old);
    ASSERT_EQ(link(path("af.txt").c_str(), path("other").c_str()), 0);
    std::string head = std::to_string(c.value) + "\n";
    af_positions[0] = af_positions[1] = af_positions[2] = c.value;
    size_t at = 0;
    for (int k = 0; k < 3 && at != std::string::npos; k++)
      at = c.old.find('\n', at) == std::string::npos ? std::string::npos : c.old.find('\n', at) + 1;
    std::string expected = head + head + head + (at == std::string::npos ? "" : c.old.substr(at));
    testing::internal::CaptureStdout();
    save_af_positions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_TRUE(read("other") == expected) << c.name;
    ASSERT_EQ(unlink(path("other").c_str()), 0);
  }
}
