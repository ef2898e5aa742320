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
#include <sys/sysmacros.h>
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

  // What a save keeps of the old text: a byte-order mark, and the lines
  // after the bar's own, whatever ends them; a NUL byte anywhere makes it
  // no table. The 70,000 bytes cross a piece of a read.
  struct {
    std::string text;
    unsigned lines;
    size_t keep_start, kept_from;
    bool table;
  } cases[] = {
      {"", 2, 0, 0, true},
      {"1\n", 2, 0, 2, true},
      {"1\n2", 2, 0, 3, true},  // no line end: the whole file is the bar's
      {"1\n2\n", 2, 0, 4, true},
      {"1\n2\n\nx y\r\n-0\n", 2, 0, 4, true},
      {"1\r\n2\r\n3\r\n", 2, 0, 6, true},
      {"1\r2\r3\r", 2, 0, 4, true},  // carriage returns alone
      {"1\r\r\n3", 2, 0, 4, true},
      {"1\n2\r", 2, 0, 4, true},
      {"\xEF\xBB\xBF"
       "5\n6\n7\n",
       2, 3, 7, true},
      {"5\n\xEF\xBB\xBF"
       "6\n",
       2, 0, 7, true},  // not at the start: part of a line
      {"\n\n\n", 2, 0, 2, true},
      {"1\n2\n" + std::string(70000, 'x') + "\r" + std::string(10, 'y'), 3, 0, 70005, true},
      {std::string("1\0\n", 3), 2, 0, 0, false},
      {"\xFF\xFE" + std::string("1\0\n\0", 4), 2, 0, 0, false},  // UTF-16
      {"1\n2\n" + std::string(70000, 'x') + std::string(1, '\0'), 2, 0, 0, false},
  };
  for (auto &c : cases) {
    write(c.text);
    button_number = c.lines;
    int fd = open(path("af.txt").c_str(), O_RDONLY);
    old_text t;
    ASSERT_TRUE(read_old_text(fd, &t));
    close(fd);
    EXPECT_EQ(t.table, c.table) << c.text.substr(0, 20);
    if (c.table) {
      EXPECT_EQ(t.keep_start, c.keep_start) << c.text.substr(0, 20);
      EXPECT_EQ((size_t)t.kept_from, c.kept_from) << c.text.substr(0, 20);
    }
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

TEST_F(Positions, TheSaveTakesTheFileAsItIsOnceItHasTheLock)
{
  // Another bar holds the lock while this one's save waits for it, and
  // makes or removes the file meanwhile.
  std::string mine = "1000\n1000\n1000\n1000\n1000\n1000\n";
  struct {
    const char *name;
    const char *before, *meanwhile;  // NULL: no file
    std::string after;
  } cases[] = {
      {"made meanwhile", NULL, "1\n2\n3\n4\n5\n6\n7\n8\n", mine + "7\n8\n"},
      {"removed meanwhile", "1\n2\n3\n4\n5\n6\n", NULL, mine},
  };
  for (auto &c : cases) {
    unlink(path("af.txt").c_str());
    if (c.before)
      write(c.before);
    int other = open(path(lock_name).c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    pid_t saver = fork();
    if (saver == 0) {
      close(other);
      save_af_positions();
      _exit(0);
    }
    usleep(200 * 1000);  // the saver has looked at the file and waits
    if (c.meanwhile)
      write(c.meanwhile);
    else
      unlink(path("af.txt").c_str());
    close(other);
    int status = -1;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read(), c.after) << c.name;
    EXPECT_EQ(files(), std::vector<std::string>{"af.txt"}) << c.name;
  }
}

TEST_F(Positions, APositionFileOfTheBarsOwnNamesIsSavedInPlace)
{
  // Not renamed over itself, nor over the lock, nor taken for what a cut
  // save left.
  for (const char *name : {save_temp_name, lock_name}) {
    use_file(name);
    write("1\n2\n3\n4\n5\n6\n7\n8\n", name);
    struct stat before, after;
    ASSERT_EQ(stat(path(name).c_str(), &before), 0);
    testing::internal::CaptureStdout();
    save_af_positions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
    EXPECT_EQ(read(name), "1000\n1000\n1000\n1000\n1000\n1000\n7\n8\n") << name;
    ASSERT_EQ(stat(path(name).c_str(), &after), 0) << name;
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
    unlink(path(name).c_str());
  }
}

TEST_F(Positions, InPlaceSaveIsOneWriteOfTheWholeText)
{
  // A second name keeps the save in place; the bar's lines grow, shrink or
  // keep their length, before kept lines of up to what one write takes.
  // Beyond that the file stays as it was.
  std::string tail;
  for (int i = 0; tail.size() < 60000; i++)
    tail += std::to_string(i * 7919 % 100003) + "\n";
  struct {
    const char *name;
    std::string old;
    int value;
    bool saved;
  } cases[] = {
      {"grows", "1\n2\n3\n" + tail, -2147483647 - 1, true},
      {"shrinks", "-1000000000\n-2000000000\n-1\n" + tail, 5, true},
      {"same length", "1\n2\n3\n" + tail, 9, true},
      {"grows, no kept lines", "1\n", 123456, true},
      {"shrinks, no kept lines", "123456\n123456\n123456\n", 1, true},
      {"no line end", "1\n2\n3\n4", 77, true},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "1\r2\r3\r4\r",
       6, true},
      {"kept lines beyond one write", "1\n2\n3\n" + tail + tail, 8, false},
  };
  button_number = 3;
  for (auto &c : cases) {
    write(c.old);
    ASSERT_EQ(link(path("af.txt").c_str(), path("other").c_str()), 0);
    std::string head = std::to_string(c.value) + "\n";
    af_positions[0] = af_positions[1] = af_positions[2] = c.value;
    int fd = open(path("af.txt").c_str(), O_RDONLY);
    old_text t;
    ASSERT_TRUE(read_old_text(fd, &t));
    close(fd);
    std::string expected =
        c.old.substr(0, t.keep_start) + head + head + head + c.old.substr(t.kept_from);
    testing::internal::CaptureStdout();
    save_af_positions();
    std::string out = testing::internal::GetCapturedStdout();
    if (c.saved) {
      EXPECT_EQ(out, "") << c.name;
      EXPECT_TRUE(read("other") == expected) << c.name;
    } else {
      EXPECT_EQ(out, "Positions not saved to " + path("af.txt") + ": too large to save in place\n");
      EXPECT_TRUE(read("other") == c.old) << c.name;
    }
    ASSERT_EQ(unlink(path("other").c_str()), 0);
  }
}

TEST_F(Positions, FilesAsEditorsSaveThem)
{
  // Each file is loaded, then slot 1 (button 2) is stored with 5 and saved.
  std::string utf16("\xFF\xFE"
                    "1\0"
                    "2\0"
                    "0\0\n\0",
                    10);
  std::string not_text = "not a text file (it holds NUL bytes)";
  struct {
    const char *name;
    std::string old;
    std::vector<int> loaded;
    std::string saved;  // empty: the file as it was
    std::string out;    // the line of the load and the save, if any
  } cases[] = {
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "120\n-40\n",
       {120, -40, 1000},
       "\xEF\xBB\xBF"
       "120\n5\n1000\n",
       ""},
      {"carriage returns alone", "1\r2\r3\r4\r", {1, 2, 3}, "1\n5\n3\n4\r", ""},
      {"carriage returns and line feeds", "7\r\n8\r\n9", {7, 8, 9}, "7\n5\n9\n", ""},
      {"UTF-16", utf16, {1000, 1000, 1000}, "", not_text},
      {"a NUL byte in the lines after the bar's",
       "1\n2\n3\n4" + std::string(1, '\0'),
       {1000, 1000, 1000},
       "",
       not_text},
  };
  button_number = 3;
  for (auto &c : cases) {
    write(c.old);
    reset_af_positions();
    testing::internal::CaptureStdout();
    load_af_positions();
    std::string loaded = testing::internal::GetCapturedStdout();
    EXPECT_EQ(slots(3), c.loaded) << c.name;
    af_positions[1] = 5;
    testing::internal::CaptureStdout();
    save_af_positions();
    std::string saved = testing::internal::GetCapturedStdout();
    if (c.out.empty()) {
      EXPECT_EQ(saved, "") << c.name;
      EXPECT_EQ(read(), c.saved) << c.name;
    } else {
      EXPECT_EQ(loaded, "Positions not loaded from " + path("af.txt") + ": " + c.out + "\n");
      EXPECT_EQ(saved, "Positions not saved to " + path("af.txt") + ": " + c.out + "\n");
      EXPECT_TRUE(read() == c.old) << c.name;
    }
  }
}

TEST_F(Positions, TheLockFileOnlyBesideARegularFile)
{
  // Loads and saves of no file, a FIFO, a folder or a device make no lock
  // file; a load of a file makes none either; its save does.
  // The device is a null device of the test's own, as /dev/null is.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  std::vector<const char *> names = {"", "fifo", "dir"};
  if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    names.push_back("null");
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(folder.c_str()), 0);
  for (const char *name : names) {
    copy_text(af_positions_file, name);
    testing::internal::CaptureStdout();
    load_af_positions();
    save_af_positions();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(access(lock_name, F_OK), -1) << name;
  }
  ASSERT_EQ(chdir(cwd), 0);
  use_file("af.txt");
  write("1\n");
  load_af_positions();
  EXPECT_EQ(access(path(lock_name).c_str(), F_OK), -1);
  save_af_positions();
  EXPECT_EQ(access(path(lock_name).c_str(), F_OK), 0);
}

TEST_F(Positions, ASaveRemovesTheTemporaryFilesOfEndedSaves)
{
  // What saves cut off without the lock left, by process: one that has
  // ended, one that runs (this one), and names that only look alike.
  pid_t ended = fork();
  if (ended == 0)
    _exit(0);
  ASSERT_EQ(waitpid(ended, NULL, 0), ended);
  std::string temp = save_temp_name;
  std::vector<std::string> gone = {temp, temp + "." + std::to_string(ended)};
  std::vector<std::string> kept = {temp + "." + std::to_string(getpid()), temp + ".", temp + ".1x",
                                   temp + "x"};
  for (auto &n : gone)
    write("9\n", n);
  for (auto &n : kept)
    write("9\n", n);
  write("1\n");
  save_af_positions();
  for (auto &n : gone)
    EXPECT_NE(access(path(n).c_str(), F_OK), 0) << n;
  for (auto &n : kept)
    EXPECT_EQ(access(path(n).c_str(), F_OK), 0) << n;
}
