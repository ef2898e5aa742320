#pragma once
// What the frame tests expect of the dialog they are linked with; each
// dialog's own test file defines these.
#include <stddef.h>

#include "dialog.h"

extern const char *const expected_default_message;
extern const size_t expected_message_bytes;
extern const key_choice expected_menu;
