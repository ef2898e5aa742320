/*
 * Checks how command line arguments become the program's settings. The tests pass their arguments
 * through one helper to read_settings, which leaves its results in globals, and then compare those
 * globals; number parsing and the usage text are also checked directly. Since the globals outlast
 * a call, a test that looks at a default has to read an argument list without that argument first.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../test_helpers.h"
#include "settings.h"

static bool read(std::vector<std::string> args)
{
  args.insert(args.begin(), "lensrail");
  // The pointers lead into args, which is gone when this returns. The tests look at the settings
  // after that, so no setting may still point into an argument.
  std::vector<char *> argv = argv_of(args);
  return read_settings((int)args.size(), argv.data());
}

TEST(Settings, DefaultsWithoutArguments)
{
  ASSERT_TRUE(read({}));
  EXPECT_EQ(button_number, 6u);
  EXPECT_EQ(button_width, 77);
  EXPECT_EQ(button_height, 45);
  EXPECT_EQ(button_longpress, 1000u);
  EXPECT_EQ(af_speed, 255);
  EXPECT_STREQ(af_positions_file, "/mnt/mmc/scripts/af_positions.txt");
}

TEST(Settings, FirstArgumentGivingNoButtonsAsksForUsage)
{
  for (const char *arg : {"0", "abc", "", "  ", "-0", "+"})
    EXPECT_FALSE(read({arg})) << '"' << arg << '"';
}

TEST(Settings, ButtonNumberAndWidth)
{
  // Each expected width is 540 / (number + 1), rounded down: 6 buttons give 540 / 7 = 77, and the
  // upper limit of 40 gives 540 / 41 = 13. Negative numbers end at that limit too, not at zero.
  struct {
    const char *arg;
    unsigned number;
    int width;
  } cases[] = {
      {"1", 1, 270},
      {"6", 6, 77},
      {"40", 40, 13},
      {"41", 40, 13},
      {"1000", 40, 13},
      {"-3", 40, 13},
      {"5x", 5, 90},
      {"  7", 7, 67},
      {"+2", 2, 180},
      {"99999999999999999999", 40, 13},
      {"-99999999999999999999", 40, 13},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(read({c.arg})) << c.arg;
    EXPECT_EQ(button_number, c.number) << c.arg;
    EXPECT_EQ(button_width, c.width) << c.arg;
  }
}

TEST(Settings, NumbersAreTakenWithoutChecks)
{
  ASSERT_TRUE(read({"3", "abc", "-1", "0"}));
  EXPECT_EQ(button_height, 0);
  // The -1 wraps round to the largest unsigned 32-bit value.
  EXPECT_EQ(button_longpress, 4294967295u);
  EXPECT_EQ(af_speed, 0);

  ASSERT_TRUE(read({"3", "60", "1500", "128"}));
  EXPECT_EQ(button_height, 60);
  EXPECT_EQ(button_longpress, 1500u);
  EXPECT_EQ(af_speed, 128);
}

TEST(Settings, NumbersTooLargeAreClamped)
{
  struct {
    const char *text;
    int value;
  } cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"123456789012345678901234567890", 2147483647},
      {" \t\n-12abc", -12},
      {"--5", 0},
      {"", 0},
  };
  for (auto &c : cases)
    EXPECT_EQ(parse_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(Settings, PositionsFileLongerThanTheFieldIsNotUsed)
{
  // Cut, it would name another file: it is used whole or not at all.
  for (size_t length : {254, 255, 300}) {
    std::string path(length, 'p');
    ASSERT_TRUE(read({"6", "45", "1000", "255", path}));
    EXPECT_EQ(af_positions_file_too_long, length > 254) << length;
    EXPECT_EQ(std::string(af_positions_file), length > 254 ? "" : path) << length;
  }
  // Reading again without a path must clear the flag that the 300-character path has just set.
  ASSERT_TRUE(read({}));
  EXPECT_FALSE(af_positions_file_too_long);
}

TEST(Settings, UsageText)
{
  EXPECT_STREQ(usage_text,
               "Usage:\nlensrail [number of buttons [button height in px [longpress in ms "
               "[focus speed 1-255 [filename for focus positions]]]]]\n");
}
