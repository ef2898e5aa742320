/*
 * Checks how the choices are read from the command line, laid out in a grid, picked by key and
 * turned into labels. read_choices fills choices and choice_count, and the key test depends on
 * that state: it reads a list first and then asks which keys fall within it. Choices are kept
 * whole, while the labels made of them are cut and escaped. The constants at the top serve the
 * frame tests that are linked with this dialog.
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

TEST(AskpickArguments, TwoToEightChoicesTakenAsTheyAre)
{
  // Far beyond the 254 bytes of a text field: a choice must come through whole, however little of
  // it a label shows.
  const std::string longest(131071, 'c');
  struct {
    std::vector<std::string> args;
    bool taken;
  } cases[] = {
      {{"askpick"}, false},
      {{"askpick", "ISO?"}, false},
      {{"askpick", "ISO?", "100"}, false},
      {{"askpick", "ISO?", "100", "200"}, true},
      {{"askpick", "", "", ""}, true},
      {{"askpick", "ISO?", "1", "2", "3", "4", "5", "6", "7", "8"}, true},
      {{"askpick", "ISO?", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, false},
      {{"askpick", "Mode?", "<b>x</b>", longest, "a&amp;b"}, true},
  };
  for (auto &c : cases) {
    std::vector<char *> argv = argv_of(c.args);
    EXPECT_EQ(read_choices(c.args.size(), argv.data()), c.taken) << c.args.size() << " arguments";
    if (!c.taken) {
      // A refused list must leave no choices behind: the row with nine comes right after one with
      // eight that was taken.
      EXPECT_EQ(choice_count, 0);
      continue;
    }
    // The program's name and the question are not choices, hence the 2. A wrong count stops the
    // test here, as the loop below would otherwise read past the end of c.args.
    ASSERT_EQ(choice_count, (int)c.args.size() - 2);
    for (int i = 0; i < choice_count; i++)
      EXPECT_EQ(choices[i], c.args[i + 2]) << i;  // whole, not cut
  }
}

TEST(AskpickLayout, OneRowUpToFourThenTwoRows)
{
  // count: columns, and so rows; every button at least 160 px wide.
  const int columns[] = {0, 0, 2, 3, 4, 3, 3, 4, 4};
  for (int count = fewest_choices; count <= most_choices; count++) {
    // The division rounds up: five choices in 3 columns give (5 + 2) / 3 = 2 rows.
    int c = grid_columns(count), rows = (count + c - 1) / c;
    EXPECT_EQ(c, columns[count]) << count;
    EXPECT_LE(rows, 2) << count;
    EXPECT_LE(count - (rows - 1) * c, c) << count;
    // The narrowest case is 4 columns, with 720 / 4 = 180 pixels each.
    EXPECT_GE(720 / c, 160) << count;
  }
}

TEST(AskpickKeys, DigitsUpToTheNumberOfChoices)
{
  // With three choices "3" is the last key that counts and gives index 2; "4" is a digit but has
  // no choice, so it gives -1.
  std::vector<std::string> args = {"askpick", "ISO?", "100", "200", "400"};
  std::vector<char *> argv = argv_of(args);
  ASSERT_TRUE(read_choices(args.size(), argv.data()));
  struct {
    const char *key;
    int choice;
  } cases[] = {
      {"1", 0},  {"3", 2},     {"KP_2", 1},  {"4", -1},        {"8", -1},   {"0", -1},
      {"9", -1}, {"KP_0", -1}, {"11", -1},   {"KP_Enter", -1}, {"KP_", -1}, {"", -1},
      {"a", -1}, {"F1", -1},   {"kp_1", -1}, {"Return", -1},
  };
  for (auto &c : cases)
    EXPECT_EQ(choice_of_key(c.key), c.choice) << '"' << c.key << '"';

  // With the most choices "8" picks the last one, and "9" still picks nothing.
  std::vector<std::string> eight = {"askpick", "Q", "a", "b", "c", "d", "e", "f", "g", "h"};
  argv = argv_of(eight);
  ASSERT_TRUE(read_choices(eight.size(), argv.data()));
  EXPECT_EQ(choice_of_key("8"), 7);
  EXPECT_EQ(choice_of_key("KP_8"), 7);
  EXPECT_EQ(choice_of_key("9"), -1);
}

TEST(AskpickLabels, MarkupShownAsText)
{
  const std::string a254(254, 'a');
  struct {
    std::string choice, label;
  } cases[] = {
      {"800", "800"},
      {"", ""},
      {"<b>800</b>", "&lt;b&gt;800&lt;/b&gt;"},
      {"a&amp;b", "a&amp;amp;b"},
      {"\"'", "\"'"},
      {a254 + "<", a254},                             // cut before it is escaped
      {a254.substr(1) + "\xc3\xa9", a254.substr(1)},  // and at a whole character
      {std::string(300, '&'),
       [] {
         // The cut comes before the escaping: 254 of the 300 ampersands stay and each grows to
         // five bytes, 1270 in all. A label_text must hold that and the terminating zero.
         std::string s;
         for (int i = 0; i < 254; i++)
           s += "&amp;";
         return s;
       }()},  // the longest label
  };
  for (auto &c : cases) {
    label_text label;
    plain_label(label, c.choice.c_str());
    EXPECT_EQ(label, c.label) << c.choice.substr(0, 20);
  }
}
