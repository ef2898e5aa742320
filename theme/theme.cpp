#include "theme.h"

#include <Elementary.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

// Not the toolkit's elm_app_info_set(): when the theme is not beside the
// program, it goes on to the folders above it and to the working folder,
// and may take the theme of another tree found there.
void load_theme()
{
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n > 0) {
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    size_t folder = slash ? (size_t)(slash - path + 1) : 0;
    if (folder + sizeof(THEME_RELATIVE_PATH) <= sizeof(path)) {
      memcpy(path + folder, THEME_RELATIVE_PATH, sizeof(THEME_RELATIVE_PATH));
      if (access(path, R_OK) == 0) {
        elm_theme_extension_add(NULL, path);
        return;
      }
    }
  }
  elm_theme_extension_add(NULL, THEME_INSTALLED_PATH);
}
