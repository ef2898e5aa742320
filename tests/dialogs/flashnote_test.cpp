/*
 * Checks how the seconds argument becomes a whole number and when the default stays, and gives the
 * frame tests the values they expect of this dialog, whose message limit and Menu key differ from
 * the other dialogs'.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

#include "../test_helpers.h"
#include "expected.h"
#include "settings.h"

const char *const expected_default_message = "No message given.";
const size_t expected_message_bytes = 200;
const key_choice expected_menu = key_accept;

TEST(FlashnoteSeconds, ParsedLikeAtofTruncatedAndClamped)
{
  // Fractions are dropped towards zero, so "-2.9" gives -2. Values out of range stop at the
  // nearest limit: "4294967296" is 2 to the power 32 and would wrap to 0 if its low 32 bits were
  // taken.
  struct {
    const char *text;
    int32_t seconds;
  } cases[] = {
      {"0", 0},
      {"abc", 0},
      {"", 0},
      {"-0.9", 0},
      {"2.9", 2},
      {"-2.9", -2},
      {"1e1", 10},
      {"5s", 5},
      {"  \t7", 7},
      {"+4", 4},
      {"0x10", 16},
      {"0x1p3", 8},
      {"inf", INT32_MAX},
      {"Infinity", INT32_MAX},
      {"-inf", INT32_MIN},
      {"1e10", INT32_MAX},
      {"4294967296", INT32_MAX},
      {"2147483647.9", INT32_MAX},
      {"-1e10", INT32_MIN},
      {"-2147483648.5", INT32_MIN},
      {"-2147483647.5", -2147483647},
      {"nan", 0},
      {"-NaN", 0},
      {"-1", -1},
  };
  for (auto &c : cases)
    EXPECT_EQ(parse_seconds(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(FlashnoteSeconds, DefaultIsThreeSeconds)
{
  struct {
    std::vector<std::string> args;
    int32_t seconds;
  } cases[] = {
      {{"flashnote"}, 3},
      {{"flashnote", "Saved"}, 3},
      {{"flashnote", "Saved", "2.9"}, 2},
      {{"flashnote", "Saved", "x"}, 0},
  };
  for (auto &c : cases) {
    std::vector<char *> argv = argv_of(c.args);
    // Rows without seconds expect the 3 to be left alone; "x" is given but is no number, so it
    // yields 0 and not the default.
    timeout = 3;
    read_arguments(c.args.size(), argv.data());
    EXPECT_EQ(timeout, c.seconds) << c.args.size() << " arguments";
  }
}
