/*
 * Runs read_arguments on made-up command lines and compares the two button labels that it leaves
 * in globals, while the constants at the top tell the frame tests what to expect of this dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../test_helpers.h"
#include "expected.h"
#include "settings.h"

const char *const expected_default_message = "No message given";
const size_t expected_message_bytes = 210;
const key_choice expected_menu = key_reject;

TEST(AskyesArguments, Labels)
{
  const std::string long_text(300, 'y'), cut(254, 'y');
  struct {
    std::vector<std::string> args;
    std::string ok, cancel;
  } cases[] = {
      {{"askyes"}, "OK", "CANCEL"},
      {{"askyes", "Delete all?"}, "OK", "CANCEL"},
      {{"askyes", "Delete all?", "Yes", "No"}, "Yes", "No"},
      {{"askyes", "Delete all?", ""}, "", "CANCEL"},
      {{"askyes", "Delete all?", "", ""}, "", ""},
      {{"askyes", "Delete all?", long_text, "No", "ignored"}, cut, "No"},
      {{"askyes", "Delete all?", "Yes", long_text + "z"}, "Yes", cut},
  };
  // Nothing is put back between rows: the row with one empty label follows "Yes" and "No", so it
  // passes only if read_arguments sets "CANCEL" again.
  for (auto &c : cases) {
    std::vector<char *> argv = argv_of(c.args);
    read_arguments(c.args.size(), argv.data());
    EXPECT_EQ(label_ok, c.ok) << c.args.size() << " arguments";
    EXPECT_EQ(label_cancel, c.cancel) << c.args.size() << " arguments";
  }
}
