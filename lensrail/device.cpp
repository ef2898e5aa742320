#include "device.h"

#include <stdio.h>
#include <stdlib.h>

#include "command.h"

#ifndef LENSRAIL_DEVICE_TOOL
#define LENSRAIL_DEVICE_TOOL "/usr/bin/st"
#endif

const char touch_restore_command[] = LENSRAIL_DEVICE_TOOL " key touch click 360 240";
const char position_query_command[] = LENSRAIL_DEVICE_TOOL " cap iq af pos";
const char lens_move_format[] = LENSRAIL_DEVICE_TOOL " cap iq af mv 255 %d %d";

// A cut command must never run: the longest move ("-2147483648" twice) fits.
static_assert(sizeof(lens_move_format) - 4 + 2 * (sizeof("-2147483648") - 1) < sizeof(text_field),
              "device tool path too long for the command buffer");

text_field message_out;

bool parse_position_reply(char *line, const char **third_word, int *position)
{
  *third_word = NULL;
  if (line[0] == '\0')
    return false;
  line[0] = '_';
  char *word = line;
  for (int n = 0; n < 3; n++) {
    while (*word == ' ')
      word++;
    if (*word == '\0')
      return false;
    if (n == 2)
      break;
    while (*word != ' ' && *word != '\0')
      word++;
  }
  char *end = word;
  while (*end != ' ' && *end != '\0')
    end++;
  *end = '\0';
  *third_word = word;
  // A number beyond the int range is no position, as a clamped one would
  // move the lens far off.
  int value;
  if (!read_int(word, &value))
    return false;
  *position = value;
  return true;
}

// The tool may print to the same standard output: keep the order of lines.
static void run_command(const char *command)
{
  fflush(stdout);
  if (run_shell(command) == -1) {
    // Nothing to do: a failed touch restore or move is passed over.
  }
}

void restore_touch(void *, Evas *, Evas_Object *, void *)
{
  run_command(touch_restore_command);
}

bool get_af_position(int *position)
{
  fflush(stdout);
  pid_t pid;
  FILE *reply = open_shell_reader(position_query_command, &pid);
  if (!reply) {
    if (debug)
      printf("Failed get current focus position\n");
    return false;
  }
  const char *third_word = NULL;
  bool found = false;
  if (fgets(message_out, sizeof(message_out) - 1, reply))
    found = parse_position_reply(message_out, &third_word, position);
  close_shell_reader(reply, pid);
  if (debug && third_word)
    printf("Current focus position: %s\n", third_word);
  return found;
}

void move_af_position(int distance)
{
  snprintf(message_out, sizeof(message_out), lens_move_format, distance, af_speed);
  if (debug)
    printf("CMD: %s\n", message_out);
  run_command(message_out);
}
