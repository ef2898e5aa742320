#include "dialog.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

const char *message;
text_field message_out;
FILE *script_output = stdout;
int script_input = STDIN_FILENO;

// A copy of fd that the programs started from here do not get; -1 if none.
static int own_copy(int fd)
{
  return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

void keep_streams_for_script()
{
  int null = open("/dev/null", O_RDWR);
  if (null <= STDERR_FILENO)
    return;
  int out = own_copy(STDOUT_FILENO);
  FILE *stream = out < 0 ? NULL : fdopen(out, "w");
  if (stream) {
    dup2(null, STDOUT_FILENO);
    script_output = stream;
  }
  int in = own_copy(STDIN_FILENO);
  if (in >= 0) {
    dup2(null, STDIN_FILENO);
    script_input = in;
  }
  close(null);
}

bool write_answer(FILE *out, const char *text)
{
  bool written = fputs(text, out) >= 0;
  // Also when the text is in the buffer: it has not reached the script.
  return fflush(out) == 0 && written;
}

void read_message(int argc, char **argv)
{
  message = argc > 1 ? argv[1] : default_message;
}

void build_markup()
{
  static const char head[] = "<align=center>", tail[] = "</align>";
  // Whatever a dialog's limit, the markup and its zero fit message_out.
  const size_t room = sizeof(text_field) - (sizeof(head) - 1) - sizeof(tail);
  size_t n = strnlen(message, message_bytes < room ? message_bytes : room);
  char *p = message_out;
  memcpy(p, head, sizeof(head) - 1);
  p += sizeof(head) - 1;
  memcpy(p, message, n);
  p += n;
  memcpy(p, tail, sizeof(tail));
}

key_choice choose_key(const char *key)
{
  if (!strcmp(key, "KP_Enter"))
    return key_accept;
  if (!strcmp(key, "Menu"))
    return menu_choice;
  return key_ignored;
}
