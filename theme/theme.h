#pragma once

// Adds the project's widget styles ("transparent") to the toolkit's theme.
// Looks beside the program first (../share/camscript/ from its bin folder,
// both in the build tree and after install), then at the install path.
void load_theme();
