#include "theme.h"

#include <Elementary.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// The item of camscript.edc's data block that tells the file loads.
static const char loaded_key[] = "camscript";

// Not the toolkit's elm_app_info_set(): when the theme is not beside the
// program, it goes on to the folders above it and to the working folder,
// and may take the theme of another tree found there. Leaves in path the
// file found, or "" when there is none.
static void find_theme(char *path, size_t size)
{
  ssize_t n = readlink("/proc/self/exe", path, size - 1);
  if (n > 0) {
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    size_t folder = slash ? (size_t)(slash - path + 1) : 0;
    if (folder + sizeof(THEME_RELATIVE_PATH) <= size) {
      memcpy(path + folder, THEME_RELATIVE_PATH, sizeof(THEME_RELATIVE_PATH));
      if (access(path, F_OK) == 0)
        return;
    }
  }
  if (sizeof(THEME_INSTALLED_PATH) <= size && access(THEME_INSTALLED_PATH, F_OK) == 0)
    memcpy(path, THEME_INSTALLED_PATH, sizeof(THEME_INSTALLED_PATH));
  else
    path[0] = '\0';
}

void load_theme(const char *program)
{
  char path[PATH_MAX];
  find_theme(path, sizeof(path));
  if (!path[0])
    return;
  if (access(path, R_OK) == 0) {
    elm_theme_extension_add(NULL, path);
    // Edje reads the file's directory and its header for this, as it does
    // before any group; no widget has used the file yet.
    if (elm_theme_data_get(NULL, loaded_key))
      return;
    elm_theme_extension_del(NULL, path);
  }
  fprintf(stderr, "%s: cannot load the theme %s; using the toolkit's default look\n", program,
          path);
}
