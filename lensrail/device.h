#pragma once
#include <Evas.h>

#include "settings.h"

// The device tool's command lines; the tool's path is a build setting.
extern const char touch_restore_command[];
extern const char position_query_command[];
extern const char lens_move_format[];

// Buffer for the first line of the position reply and for the move command.
extern text_field message_out;

// Splits the first reply line of the position query and reads the position
// from its third word. Overwrites the line's first byte, so the first word
// always starts the line. Sets *third_word (NULL when there is none) and,
// when that word begins with an integer within the int range, *position;
// returns whether it did.
bool parse_position_reply(char *line, const char **third_word, int *position);

// Clicks the touch screen at (360, 240). Also the window's focus-in handler,
// so it takes that handler's arguments and ignores them.
void restore_touch(void *data = NULL, Evas *e = NULL, Evas_Object *obj = NULL,
                   void *event_info = NULL);

// Asks the device tool where the focus lens is. Returns false, and leaves
// *position alone, when the reply holds no position.
bool get_af_position(int *position);

// Moves the focus lens by distance at speed af_speed.
void move_af_position(int distance);
