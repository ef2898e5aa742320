/*
 * Runs read_arguments on made-up command lines and compares the button labels, the initial text
 * and the number switch that it leaves in globals. The globals outlive a row, so a row also shows
 * whether an argument that is left out gets its default back. A second table checks where text
 * that is too long is cut. The constants at the top are what the frame tests, linked with the same
 * dialog, expect of it through expected.h.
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

TEST(AsklineArguments, LabelsInitialTextAndKeypad)
{
  // 300 bytes are more than a text field holds; 254 of them are kept, and the 255th byte of the
  // field is the terminating zero.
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
    // Put back by hand before each row: the row with "number" sets it to 1, and the rows after it
    // that expect 0 must not see that. The labels are not put back, so "Save" alone, after a row
    // with empty labels, must bring "CANCEL" back.
    entry_number_only = 0;
    read_arguments(c.args.size(), argv.data());
    std::string last = c.args.back();
    EXPECT_EQ(label_ok, c.ok) << last;
    EXPECT_EQ(label_cancel, c.cancel) << last;
    EXPECT_EQ(sample_text, c.sample) << last;
    EXPECT_EQ(entry_number_only, c.number_only) << last;
  }
}

TEST(AsklineArguments, LongTextIsCutAtAWholeCharacter)
{
  // a(n): n letters a; the cut is at 254 bytes or before the character
  // that 254 bytes would split.
  auto a = [](size_t n) { return std::string(n, 'a'); };
  // Characters of two, three and four bytes. For example, 252 letters and the euro sign make 255
  // bytes: the cut at 254 would leave two of its three bytes, so the whole sign goes and 252 bytes
  // stay.
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", face = "\xf0\x9f\x98\x80";
  struct {
    std::string text, kept;
  } cases[] = {
      {a(253) + e_acute, a(253)},
      {a(252) + e_acute, a(252) + e_acute},
      {a(252) + e_acute + "z", a(252) + e_acute},
      {a(252) + euro, a(252)},
      {a(253) + euro, a(253)},
      {a(251) + euro + "z", a(251) + euro},
      {a(251) + face, a(251)},
      {a(253) + face, a(253)},
      {a(250) + face + "z", a(250) + face},
      {a(127) + std::string(e_acute) + a(200), a(127) + e_acute + a(125)},
      // Bytes that are not UTF-8 are cut at 254: no character to keep whole.
      {a(252) + "\x80\x80\x80", a(252) + "\x80\x80"},
      {a(250) + "\xe2\x82" + "zzz", a(250) + "\xe2\x82" + "zz"},
      {a(253) + "\xe9" + "z", a(253) + "\xe9"},
  };
  for (auto &c : cases) {
    // The same text goes in as both labels and as the initial text, so all three must be cut at
    // the same place.
    std::vector<std::string> args = {"askline", "Q", c.text, c.text, c.text};
    std::vector<char *> argv = argv_of(args);
    read_arguments(args.size(), argv.data());
    EXPECT_EQ(label_ok, c.kept) << c.text.size() << " bytes";
    EXPECT_EQ(label_cancel, c.kept) << c.text.size() << " bytes";
    EXPECT_EQ(sample_text, c.kept) << c.text.size() << " bytes";
  }
}
