// The frame's markup and key choice, run against the table rows of the
// dialog this test is linked with.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "../test_helpers.h"
#include "dialog.h"
#include "expected.h"

// Takes one command line through the frame: read_message has to come first, as build_markup gets
// no arguments and works on what was read. The result is copied into a string, so the next call
// cannot change it.
static std::string markup_of(std::vector<std::string> args)
{
  std::vector<char *> argv = argv_of(args);
  read_message(args.size(), argv.data());
  build_markup();
  return message_out;
}

static std::string centred(const std::string &text)
{
  return "<align=center>" + text + "</align>";
}

TEST(Markup, NoMessageGivesTheDefault)
{
  EXPECT_EQ(markup_of({"dialog"}), centred(expected_default_message));
}

TEST(Markup, MessageIsCutAtTheDialogsLimit)
{
  std::string digits;
  // One digit is added in each round, so the text ends at exactly 300 bytes, and its last digit
  // tells where a cut fell.
  for (int i = 0; digits.size() < 300; i++)
    digits += std::to_string(i % 10);
  std::string two_byte;  // "é" 150 times: a cut may split a character
  for (int i = 0; i < 150; i++)
    two_byte += "\xc3\xa9";
  // The limit counts bytes, not characters: of the 150 two-byte letters a limit of 210 keeps 105.
  const size_t n = expected_message_bytes;
  struct {
    std::string message, kept;
  } cases[] = {
      {"Delete all?", "Delete all?"},
      {"", ""},
      {digits.substr(0, n), digits.substr(0, n)},
      {digits.substr(0, n + 1), digits.substr(0, n)},
      {digits, digits.substr(0, n)},
      {two_byte, two_byte.substr(0, n)},
  };
  for (auto &c : cases)
    EXPECT_EQ(markup_of({"dialog", c.message}), centred(c.kept)) << c.message.size() << " bytes";
}

TEST(Markup, TagsGoInUnchanged)
{
  // The further argument "more" must not show in the markup.
  for (const char *message : {"<b>Delete</b> all?", "a &amp; b", "<color=#f00>red", "1 < 2"})
    EXPECT_EQ(markup_of({"dialog", message, "more"}), centred(message));
}

TEST(Markup, ACutMayFallInsideATag)
{
  // With a limit of 210, 207 letters and the three bytes of "<b>" fill it: the opening tag stays,
  // and its text and closing tag are gone.
  std::string message = std::string(expected_message_bytes - 3, 'x') + "<b>bold</b>";
  EXPECT_EQ(markup_of({"dialog", message}), centred(message.substr(0, expected_message_bytes)));
}

TEST(Keys, OnlyKpEnterAndMenuEndTheDialog)
{
  // Key names must match whole and in case. Only the Menu key differs between dialogs: it accepts
  // in flashnote and rejects in the others.
  struct {
    const char *key;
    key_choice choice;
  } cases[] = {
      {"KP_Enter", key_accept},  {"Menu", expected_menu}, {"Return", key_ignored},
      {"menu", key_ignored},     {"Up", key_ignored},     {"KP_Enter2", key_ignored},
      {"kp_enter", key_ignored}, {"", key_ignored},
  };
  for (auto &c : cases)
    EXPECT_EQ(choose_key(c.key), c.choice) << c.key;
}

TEST(Answer, WrittenWholeOrFalseWithTheReason)
{
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(write_answer(file, "abc"));
  rewind(file);
  // All zeros, and at most 7 of the 8 bytes are read, so the text stays terminated. Asking for
  // more than 3 bytes would also show anything written after the answer.
  char back[8] = {};
  EXPECT_EQ(fread(back, 1, sizeof(back) - 1, file), 3u);
  EXPECT_STREQ(back, "abc");
  fclose(file);

  // Short enough to sit in the buffer, and too long for it.
  for (size_t length : {3, 100000}) {
    // Linux fails each write to this device with ENOSPC. Three bytes only reach the stream's
    // buffer at first, so write_answer must flush before it can report the failure.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::string text(length, 'a');
    // Cleared so that the ENOSPC checked below comes from this round and not from the one before.
    errno = 0;
    EXPECT_FALSE(write_answer(full, text.c_str())) << length;
    EXPECT_EQ(errno, ENOSPC) << length;
    fclose(full);
  }
}
