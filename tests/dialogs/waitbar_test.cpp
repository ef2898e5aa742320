/*
 * Checks the optional cancel label and the reader of the bar's standard text input, where a line
 * is a percentage, a message after "#", or ignored. read_input takes the text in pieces of any
 * size and keeps an unfinished line until its end arrives or end_input closes it. Percentage and
 * message are globals, so most input tests first bring them to a known state through
 * read_from_start. The constants at the top serve the frame tests that are linked with this
 * dialog.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../test_helpers.h"
#include "expected.h"
#include "settings.h"

const char *const expected_default_message = "No message given";
const size_t expected_message_bytes = 210;
const key_choice expected_menu = key_reject;

TEST(WaitbarArguments, CancelOnlyWhenGiven)
{
  // An empty label still counts as given, so cancel_given and not the text tells whether there is
  // one. The rows without a label come first, as the test does not clear the flag between rows.
  const std::string long_text(300, 's'), cut(254, 's');
  struct {
    std::vector<std::string> args;
    bool given;
    std::string label;
  } cases[] = {
      {{"waitbar"}, false, ""},
      {{"waitbar", "Copying..."}, false, ""},
      {{"waitbar", "Copying...", "Stop"}, true, "Stop"},
      {{"waitbar", "Copying...", ""}, true, ""},
      {{"waitbar", "Copying...", long_text, "more"}, true, cut},
  };
  for (auto &c : cases) {
    std::vector<char *> argv = argv_of(c.args);
    read_arguments(c.args.size(), argv.data());
    EXPECT_EQ(cancel_given, c.given) << c.args.size() << " arguments";
    EXPECT_EQ(cancel_text, c.label) << c.args.size() << " arguments";
  }
}

// Reads text in one piece from a state of 10 % and the message "before".
static void read_from_start(const std::string &text)
{
  // The order matters: the reset also drops an unfinished line of an earlier case, which would
  // otherwise join the "10". The 12 is the length of that text, 3 bytes and 9.
  reset_input();
  read_input("10\n# before\n", 12);
  read_input(text.data(), text.size());
}

TEST(WaitbarInput, WholeNumbersSetThePercentage)
{
  // Blanks, tabs and a carriage return around a number are allowed, but not a vertical tab or form
  // feed. Numbers out of range are held to 0 and 100, however many digits they have. " #5" sets
  // neither value, as the "#" is not the first byte.
  struct {
    const char *line;
    int percent;  // 10: ignored
  } cases[] = {
      {"50", 50},
      {"0", 0},
      {"100", 100},
      {"101", 100},
      {"250", 100},
      {"-5", 0},
      {"-0", 0},
      {"+7", 7},
      {"007", 7},
      {" 42 ", 42},
      {"\t42\r", 42},
      {"99999999999999999999", 100},
      {"-99999999999999999999", 0},
      {"4 2", 10},
      {"42%", 10},
      {"4.5", 10},
      {"", 10},
      {"   ", 10},
      {"+", 10},
      {"-", 10},
      {"+-5", 10},
      {"x5", 10},
      {"5x", 10},
      {"0x10", 10},
      {" #5", 10},
      {"\v5", 10},
      {"5\f", 10},
  };
  for (auto &c : cases) {
    read_from_start(std::string(c.line) + "\n");
    EXPECT_EQ(input_percent, c.percent) << '"' << c.line << '"';
    EXPECT_STREQ(input_message, "before") << '"' << c.line << '"';
  }
}

TEST(WaitbarInput, HashLinesSetTheMessage)
{
  struct {
    const char *line, *message;
  } cases[] = {
      {"# shot 3", "shot 3"},
      {"#shot", "shot"},
      {"#", ""},
      {"#   ", ""},
      {"#\t\tx", "x"},
      {"#  two  spaces ", "two  spaces "},
      {"# crlf\r", "crlf"},
      {"## x", "# x"},
      {"#50", "50"},
      {"# <b>bold</b> &amp;", "<b>bold</b> &amp;"},
  };
  for (auto &c : cases) {
    read_from_start(std::string(c.line) + "\n");
    EXPECT_STREQ(input_message, c.message) << '"' << c.line << '"';
    // Holds for an empty message too: "#" alone sets one, which the text itself could not tell
    // from none.
    EXPECT_TRUE(input_message_set);
    EXPECT_EQ(input_percent, 10) << '"' << c.line << '"';
  }
}

TEST(WaitbarInput, TheSameWhateverThePieces)
{
  std::string text;
  for (int i = 0; i <= 100; i++)
    text += std::to_string(i) + "\n# shot " + std::to_string(i) + "\nnoise " + "\n";
  text += "37\n#last\n";
  // The fixed seed gives the same pieces on every run, so a failing round can be repeated.
  std::mt19937 random(26);
  for (int round = 0; round < 20; round++) {
    reset_input();
    size_t at = 0;
    while (at < text.size()) {
      // Round 0 goes byte by byte and so splits at every place. The others take 0 to 300 bytes: an
      // empty piece must change nothing, and a long one may hold many lines.
      size_t n = round == 0 ? 1 : std::uniform_int_distribution<size_t>(0, 300)(random);
      n = std::min(n, text.size() - at);
      read_input(text.data() + at, n);
      at += n;
    }
    EXPECT_EQ(input_percent, 37) << round;
    EXPECT_STREQ(input_message, "last") << round;
  }
}

TEST(WaitbarInput, LongLinesAreBounded)
{
  const std::string ten_mb(10 << 20, 'x');
  read_from_start("#" + ten_mb + "\n");
  EXPECT_EQ(std::string(input_message), ten_mb.substr(0, 254));
  // A line too long to keep is ignored as a whole, but its end must still be found, or the 42
  // after it would be lost.
  read_from_start(ten_mb + "\n42\n");
  EXPECT_EQ(input_percent, 42);
  EXPECT_STREQ(input_message, "before");
  read_from_start(std::string(10 << 20, '7') + "\n");
  EXPECT_EQ(input_percent, 100);
  // The 5 comes after more than ten million zeros, so the number cannot be read from a shortened
  // copy of the line.
  read_from_start("0" + std::string(10 << 20, '0') + "5\n");
  EXPECT_EQ(input_percent, 5);
}

TEST(WaitbarInput, NulBytes)
{
  // The length is given because a string made from a plain literal ends at the NUL. The literal is
  // in two parts because "\02" would be read as a single byte.
  read_from_start(std::string("4\0", 2) + "2\n");
  EXPECT_EQ(input_percent, 10);
  // The message is a C string: it ends at the NUL.
  read_from_start(std::string("#a\0b\n", 5));
  EXPECT_STREQ(input_message, "a");
  read_from_start(std::string("\0\n33\n", 5));
  EXPECT_EQ(input_percent, 33);
}

TEST(WaitbarInput, ALastLineWithoutLineEndCountsAtTheEnd)
{
  read_from_start("42");
  EXPECT_EQ(input_percent, 10);
  // The 42 has no line end, so it counts only now. After the empty input further down, the last
  // line was complete, and end_input has nothing to report.
  EXPECT_TRUE(end_input());
  EXPECT_EQ(input_percent, 42);
  read_from_start("#done");
  EXPECT_TRUE(end_input());
  EXPECT_STREQ(input_message, "done");
  read_from_start("");
  EXPECT_FALSE(end_input());
}

TEST(WaitbarInput, ChangedOnlyWhenSomethingChanged)
{
  reset_input();
  // The steps run on one state and build on each other, so their order matters: "5" changes
  // nothing yet, and the "0" and line end after it complete 50.
  struct {
    const char *text;
    bool changed;
  } steps[] = {
      {"0\n", false},
      {"5", false},
      {"0\n", true},
      {"50\n", false},
      {"#a\n", true},
      // A line between that changes it counts, though the last one undoes it.
      {"#a\n", false},
      {"x\n", false},
      {"#b\n#a\n", true},
      {"#\n", true},
      {"49\n50\n", true},
  };
  for (auto &s : steps)
    EXPECT_EQ(read_input(s.text, strlen(s.text)), s.changed) << '"' << s.text << '"';
  EXPECT_EQ(input_percent, 50);
}
