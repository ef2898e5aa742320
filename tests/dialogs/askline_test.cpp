#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../test_helpers.h"
#include "expected.h"
#include "settings.h"

const char *const expected_default_message = "No message given";
const size_t expected_message_bytes = 210;
const key_choice expected_menu = key_reject;

TEST(AsklineArguments, LabelsInitialTextAndKeypad)
{
  const std::string long_text(300, 'a'), cut(254, 'a');
  struct {
    std::vector<std::string> args;
    std::string ok, cancel, sample;
    int number_only;
  } cases[] = {
      {{"askline"}, "OK", "CANCEL", "", 0},
      {{"askline", "File name?"}, "OK", "CANCEL", "", 0},
      {{"askline", "Q", "Yes", "No", "12", "number"}, "Yes", "No", "12", 1},
      {{"askline", "Q", "", "", ""}, "", "", "", 0},
      {{"askline", "Q", "Save"}, "Save", "CANCEL", "", 0},
      {{"askline", "Q", long_text, long_text, long_text}, cut, cut, cut, 0},
      {{"askline", "Q", "OK", "CANCEL", "<b>&amp;", "number"}, "OK", "CANCEL", "<b>&amp;", 1},
      {{"askline", "Q", "OK", "CANCEL", "", "Number"}, "OK", "CANCEL", "", 0},
      {{"askline", "Q", "OK", "CANCEL", "", "numbers"}, "OK", "CANCEL", "", 0},
      {{"askline", "Q", "OK", "CANCEL", "", "number "}, "OK", "CANCEL", "", 0},
      {{"askline", "Q", "OK", "CANCEL", "", ""}, "OK", "CANCEL", "", 0},
  };
  for (auto &c : cases) {
    std::vector<char *> argv = argv_of(c.args);
    entry_number_only = 0;
    read_arguments(c.args.size(), argv.data());
    std::string last = c.args.back();
    EXPECT_EQ(label_ok, c.ok) << last;
    EXPECT_EQ(label_cancel, c.cancel) << last;
    EXPECT_EQ(sample_text, c.sample) << last;
    EXPECT_EQ(entry_number_only, c.number_only) << last;
  }
}
