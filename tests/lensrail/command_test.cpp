// Device tool commands as the bar runs them, without a display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "command.h"
#include "process_start.h"

static int exit_status(int status)
{
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Command, StatusAndOutput)
{
  EXPECT_EQ(exit_status(run_shell("exit 3")), 3);
  pid_t pid;
  FILE *reply = open_shell_reader("echo af pos 7; exit 4", &pid);
  ASSERT_NE(reply, nullptr);
  char line[32] = {};
  EXPECT_NE(fgets(line, sizeof(line), reply), nullptr);
  EXPECT_STREQ(line, "af pos 7\n");
  EXPECT_EQ(exit_status(close_shell_reader(reply, pid)), 4);
  EXPECT_EQ(ending_group, 0);
}

TEST(Command, RunsInAGroupOfItsOwn)
{
  EXPECT_EQ(exit_status(run_shell("[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ]")), 0);
}

// The bar holds the ending signals while it starts a command; the command
// gets them as at the bar's start: by default they end it, ignored they
// stay ignored.
TEST(Command, SignalsAsAtStart)
{
  note_start_signals();
  take_ending_signals();
  EXPECT_TRUE(WIFSIGNALED(run_shell("kill -TERM $$; exit 3")));
  EXPECT_TRUE(WIFSIGNALED(run_shell("kill -PIPE $$; exit 3")));

  signal(SIGHUP, SIG_IGN);
  note_start_signals();
  take_ending_signals();
  EXPECT_EQ(exit_status(run_shell("kill -HUP $$; exit 3")), 3);
  signal(SIGHUP, SIG_DFL);
  note_start_signals();
}
