// A dialog's command line and its message markup; NUL bytes split the input
// into arguments. Built once per dialog (DIALOG_ASKLINE, ...); askpick's
// choices and the text of their buttons too.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "settings.h"

#if defined(DIALOG_FLASHNOTE)
static const size_t markup_most = 222;
#else
static const size_t markup_most = 232;
#endif

// The seconds as atof reads them, truncated and clamped in long double,
// where every double and every int32_t is exact.
static int32_t reference_seconds(const char *text)
{
  long double s = strtod(text, NULL);
  if (isnan(s))
    return 0;
  s = truncl(s);
  if (s > INT32_MAX)
    return INT32_MAX;
  if (s < INT32_MIN)
    return INT32_MIN;
  return (int32_t)s;
}

// The rows name the finish actions; the arguments never run them.
void ok_button_1_clicked(void *, Evas_Object *, void *) {}
void ok_button_2_clicked(void *, Evas_Object *, void *) {}
void on_done(void *, Evas_Object *, void *) {}
#if defined(DIALOG_ASKPICK) || defined(DIALOG_WAITBAR)
void cancel_clicked(void *, Evas_Object *, void *) {}
#endif
#if defined(DIALOG_ASKPICK)
void pick_key(const char *) {}

// A button's text read back as plain text: the three entities undone. No
// other markup may be in it.
static std::string shown(const char *label)
{
  std::string text;
  for (const char *p = label; *p; p++) {
    CHECK(*p != '<' && *p != '>');
    if (*p != '&') {
      text += *p;
      continue;
    }
    const char *entities[] = {"&lt;", "&gt;", "&amp;"}, *plain = "<>&";
    bool known = false;
    for (int i = 0; i < 3 && !known; i++) {
      size_t n = strlen(entities[i]);
      if (!strncmp(p, entities[i], n)) {
        text += plain[i];
        p += n - 1;
        known = true;
      }
    }
    CHECK(known);
  }
  return text;
}
#endif

// The text walked character by character from its start (a lead byte and
// the continuation bytes it announces, all there, or else a single byte),
// up to the last character that ends within 254 bytes.
static std::string field(const std::string &text)
{
  if (text.size() <= 254)
    return text;
  size_t end = 0;
  for (size_t i = 0; i <= 254;) {
    end = i;
    auto lead = (unsigned char)text[i];
    size_t length = lead >= 0xC0 && lead < 0xE0   ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF8 ? 4
                                                  : 1;
    for (size_t k = 1; k < length; k++)
      if (i + k >= text.size() || ((unsigned char)text[i + k] & 0xC0) != 0x80)
        length = 1;
    i += length;
  }
  return text.substr(0, end);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  command_line line;
  // askpick: beyond its most choices.
  split_arguments(line, "dialog", data, size, 11);
  int argc = line.argc;
  std::vector<std::string> &args = line.args;
  std::vector<char *> &argv = line.argv;

  read_message(argc, argv.data());
#if defined(DIALOG_ASKPICK)
  // read_arguments ends the program on a wrong count: this is its rule.
  int count = argc - 2;
  bool taken = read_choices(argc, argv.data());
  CHECK(taken == (count >= 2 && count <= 8));
  CHECK(choice_count == (taken ? count : 0));
  for (int i = 0; i < choice_count; i++) {
    CHECK(choices[i] == argv[i + 2]);  // the argument itself, to be written whole
    label_text label;
    plain_label(label, choices[i]);
    CHECK(strnlen(label, sizeof(label)) < sizeof(label));
    CHECK(shown(label) == field(args[i + 2]));
  }
#else
  read_arguments(argc, argv.data());
#endif
  build_markup();

  std::string text = argc > 1 ? args[1] : default_message;
  std::string markup = "<align=center>" + text.substr(0, message_bytes) + "</align>";
  size_t length = strnlen(message_out, sizeof(message_out));
  CHECK(length < sizeof(message_out));
  CHECK(length <= markup_most);
  CHECK(markup == message_out);

#if defined(DIALOG_ASKLINE) || defined(DIALOG_ASKYES)
  CHECK(strnlen(label_ok, sizeof(text_field)) < sizeof(text_field));
  CHECK(strnlen(label_cancel, sizeof(text_field)) < sizeof(text_field));
  CHECK(label_ok == (argc > 2 ? field(args[2]) : "OK"));
  CHECK(label_cancel == (argc > 3 ? field(args[3]) : "CANCEL"));
#endif
#if defined(DIALOG_ASKLINE)
  CHECK(strnlen(sample_text, sizeof(text_field)) < sizeof(text_field));
  CHECK(sample_text == (argc > 4 ? field(args[4]) : ""));
  bool number = argc > 5 && args[5] == "number";
  CHECK(entry_number_only == (number ? 1 : 0));
  entry_number_only = 0;  // the flag is only ever set: start each run clear
#endif
#if defined(DIALOG_WAITBAR)
  CHECK(cancel_given == (argc > 2));
  CHECK(strnlen(cancel_text, sizeof(text_field)) < sizeof(text_field));
  CHECK(cancel_text == (argc > 2 ? field(args[2]) : ""));
#endif
#if defined(DIALOG_FLASHNOTE)
  if (argc > 2)
    CHECK(timeout == reference_seconds(argv[2]));
  else
    CHECK(timeout == 3);
  timeout = 3;
#endif
  return 0;
}
