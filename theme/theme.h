#pragma once

// Adds the project's widget styles ("transparent") to the toolkit's theme.
// Looks beside the program first (../share/camscript/ from its bin folder,
// both in the build tree and after install), then at the install path.
// A theme file that is there but does not load (unreadable, damaged, of
// another program) is left out: the toolkit's default look stays, and one
// line on standard error, after the program's name, says so.
void load_theme(const char *program);
