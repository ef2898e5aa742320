// Device tool commands as the bar runs them, without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "command.h"
#include "process_start.h"

static int exit_status(int status)
{
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line that a query's command prints, and its exit status.
static void expect_reply(const char *command, const char *first_line, int status)
{
  pid_t pid;
  FILE *reply = open_shell_reader(command, &pid);
  ASSERT_NE(reply, nullptr);
  char line[32] = {};
  EXPECT_NE(fgets(line, sizeof(line), reply), nullptr);
  EXPECT_STREQ(line, first_line);
  EXPECT_EQ(exit_status(close_shell_reader(reply, pid)), status);
}

TEST(Command, StatusAndOutput)
{
  EXPECT_EQ(exit_status(run_shell("sh -c 'exit 3'")), 3);
  expect_reply("sh -c 'echo af pos 7; exit 4'", "af pos 7\n", 4);
  EXPECT_EQ(ending_command, 0);
}

// As system() runs it: in the bar's process group, and as one process, the
// one started, which an ending signal of the bar reaches by its PID.
TEST(Command, RunsAsTheProcessStartedInTheBarsGroup)
{
  pid_t pid;
  FILE *reply = open_shell_reader("sh -c 'echo $$ $(cut -d\" \" -f5 /proc/$$/stat)'", &pid);
  ASSERT_NE(reply, nullptr);
  long command = 0, group = 0;
  EXPECT_EQ(fscanf(reply, "%ld %ld", &command, &group), 2);
  EXPECT_EQ(exit_status(close_shell_reader(reply, pid)), 0);
  EXPECT_EQ(command, (long)pid);
  EXPECT_EQ(group, (long)getpgrp());
}

// A command that does not fit is not cut: it does not run.
TEST(Command, TooLongCommandDoesNotRun)
{
  std::string command = "true " + std::string(250, 'x');
  EXPECT_EQ(run_shell(command.c_str()), -1);
  pid_t pid;
  EXPECT_EQ(open_shell_reader(command.c_str(), &pid), nullptr);
}

// The bar holds the ending signals while it starts a command; the command
// gets them as at the bar's start: by default they end it, ignored they
// stay ignored.
TEST(Command, SignalsAsAtStart)
{
  note_start_signals();
  take_ending_signals();
  EXPECT_TRUE(WIFSIGNALED(run_shell("sh -c 'kill -TERM $$; exit 3'")));
  EXPECT_TRUE(WIFSIGNALED(run_shell("sh -c 'kill -PIPE $$; exit 3'")));

  signal(SIGHUP, SIG_IGN);
  note_start_signals();
  take_ending_signals();
  EXPECT_EQ(exit_status(run_shell("sh -c 'kill -HUP $$; exit 3'")), 3);
  signal(SIGHUP, SIG_DFL);
  note_start_signals();
}

// The descriptors of the command, one a line, and where 1 leads.
static const char list_descriptors[] = "ls /proc/$$/fd; readlink /proc/$$/fd/1; exit 0";

static std::string read_all(FILE *reply)
{
  std::string text;
  char chunk[256];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), reply)) > 0)
    text.append(chunk, got);
  return text;
}

// Whatever the bar has open without close-on-exec, the command gets 0, 1
// and 2 only; the query's 1 is its pipe.
TEST(Command, OnlyTheStandardDescriptors)
{
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int file = open("/dev/null", O_RDONLY);
  ASSERT_GT(file, STDERR_FILENO);
  int high = dup2(file, 250);
  ASSERT_EQ(high, 250);
  pid_t pid;
  std::string listing_command = std::string("sh -c '") + list_descriptors + "'";
  FILE *reply = open_shell_reader(listing_command.c_str(), &pid);
  ASSERT_NE(reply, nullptr);
  std::string text = read_all(reply);
  EXPECT_EQ(exit_status(close_shell_reader(reply, pid)), 0);
  EXPECT_EQ(text.substr(0, 6), "0\n1\n2\n") << text;
  EXPECT_EQ(text.substr(6, 6), "pipe:[") << text;
  // Through the bar's own standard output: the listing goes to a file.
  char path[] = "/tmp/camscript-fd-XXXXXX";
  int listing = mkstemp(path);
  ASSERT_GE(listing, 0);
  std::string command = std::string("sh -c 'exec >") + path + "; " + list_descriptors + "'";
  EXPECT_EQ(exit_status(run_shell(command.c_str())), 0);
  FILE *in = fdopen(listing, "r");
  text = read_all(in);
  fclose(in);
  unlink(path);
  EXPECT_EQ(text.substr(0, 6), "0\n1\n2\n") << text;
  // The bar's own descriptors still work.
  EXPECT_EQ(write(ends[1], "x", 1), 1);
  char byte;
  EXPECT_EQ(read(ends[0], &byte, 1), 1);
  for (int fd : {ends[0], ends[1], file, high})
    close(fd);
}

// Where the folder of open descriptors cannot be read, each number up to
// the limit is marked.
TEST(Command, DescriptorsWithoutProc)
{
  int file = open("/dev/null", O_RDONLY);
  ASSERT_GT(file, STDERR_FILENO);
  // The highest number that can be open.
  int last = (int)sysconf(_SC_OPEN_MAX) - 1;
  int high = dup2(file, last);
  ASSERT_EQ(high, last);
  keep_descriptors_from_commands("/nonexistent/fd");
  EXPECT_TRUE(fcntl(file, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(high, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(STDERR_FILENO, F_GETFD) & FD_CLOEXEC);
  close(file);
  close(high);
}
