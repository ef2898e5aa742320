/*
 * Checks the fixed command texts and the parsing of position replies, without running a command.
 * The parser gets a reply in a buffer that it changes, and hands back the third word and its
 * number separately, so a word can be found where a position is not. Each reply is therefore
 * copied into a text_field before it is parsed.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "device.h"

TEST(Device, CommandLinesOfTheDefaultBuild)
{
  // The texts below spell out the default path, so a build for another tool skips them.
  if (strcmp(LENSRAIL_DEVICE_TOOL, "/usr/bin/st") != 0)
    GTEST_SKIP() << "built for the device tool " << LENSRAIL_DEVICE_TOOL;
  EXPECT_STREQ(touch_restore_command, "/usr/bin/st key touch click 360 240");
  EXPECT_STREQ(position_query_command, "/usr/bin/st cap iq af pos");
  EXPECT_STREQ(lens_move_format, "/usr/bin/st cap iq af mv 255 %d %d");
}

TEST(Device, ReplyParsing)
{
  // Spaces part the words but a line end does not: "af pos \n" has "\n" as its third word, while
  // "af pos\n" has only two words.
  struct {
    const char *reply;
    bool found;
    const char *word;  // the third word as printed, NULL when there is none
    int position;
  } cases[] = {
      {"af pos 345\n", true, "345\n", 345},
      {"af pos -56 extra\n", true, "-56", -56},
      {"  1 2 3\n", true, "2", 2},  // the first byte is not a separator
      {"a  b   7\n", true, "7\n", 7},
      {"af pos 12abc\n", true, "12abc\n", 12},
      {"af pos +8\n", true, "+8\n", 8},
      {"af pos 2147483647\n", true, "2147483647\n", 2147483647},
      {"af pos -2147483648\n", true, "-2147483648\n", -2147483647 - 1},
      // beyond the int range: no position, as a word that is no number
      {"af pos 2147483648\n", false, "2147483648\n", 0},
      {"af pos -2147483649\n", false, "-2147483649\n", 0},
      {"af pos 99999999999999999999\n", false, "99999999999999999999\n", 0},
      {"af pos abc\n", false, "abc\n", 0},
      {"af pos -\n", false, "-\n", 0},
      {"af pos \n", false, "\n", 0},
      {"af pos\n", false, nullptr, 0},
      {"af\n", false, nullptr, 0},
      {"\n", false, nullptr, 0},
      {"", false, nullptr, 0},
      {"af pos", false, nullptr, 0},
  };
  for (auto &c : cases) {
    text_field line;
    snprintf(line, sizeof(line), "%s", c.reply);
    // Both start with values that no case expects, to show that a missing word sets NULL and a
    // failed parse leaves the position alone.
    const char *word = "unset";
    int position = -1;
    EXPECT_EQ(parse_position_reply(line, &word, &position), c.found) << c.reply;
    if (c.word)
      EXPECT_STREQ(word, c.word) << c.reply;
    else
      EXPECT_EQ(word, nullptr) << c.reply;
    EXPECT_EQ(position, c.found ? c.position : -1) << c.reply;
  }
}

TEST(Device, FirstByteIsOverwritten)
{
  // With its first byte replaced the line reads "_x y 5", so the leading space parts nothing and 5
  // is the third word.
  text_field line = " x y 5";
  const char *word;
  int position;
  ASSERT_TRUE(parse_position_reply(line, &word, &position));
  EXPECT_EQ(line[0], '_');
  EXPECT_EQ(position, 5);
}

TEST(Device, LongReplyIsSplitWithinTheBuffer)
{
  // get_af_position reads at most 253 bytes; a third word cut there still counts.
  std::string reply = "af pos " + std::string(246, '7');
  // 7 bytes of "af pos " and 246 digits.
  ASSERT_EQ(reply.size(), 253u);
  text_field line;
  snprintf(line, sizeof(line), "%s", reply.c_str());
  const char *word;
  int position;
  EXPECT_FALSE(parse_position_reply(line, &word, &position));  // beyond int
  EXPECT_EQ(strlen(word), 246u);
  // 236 zeros and 10 digits fill the same 246 bytes; the value counts, not the length, and
  // 1234567890 fits an int.
  reply = "af pos " + std::string(236, '0') + "1234567890";
  ASSERT_EQ(reply.size(), 253u);
  snprintf(line, sizeof(line), "%s", reply.c_str());
  ASSERT_TRUE(parse_position_reply(line, &word, &position));
  EXPECT_EQ(position, 1234567890);
}
