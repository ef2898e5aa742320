/*
 * Answers whether the toolkit finds a runtime folder by itself, makes a private one where it does
 * not, and gives the process a UTF-8 character type. Making and removing the folder share one path
 * buffer, in which an empty string means that there is no folder. So every failed attempt empties
 * it again, and a removal without a folder does nothing.
 */
#include "start_environment.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

char start_runtime_folder[4096];

bool runtime_folder_found(const char *runtime, const char *home)
{
  if (runtime)
    return true;
  if (!home)
    return false;
  char run[sizeof(start_runtime_folder)];
  // snprintf returns the length that the whole path needs: 4096 or more means that run holds a cut
  // path, which could name another folder.
  if ((size_t)snprintf(run, sizeof(run), "%s/.run", home) >= sizeof(run))
    return false;
  struct stat st;
  if (stat(run, &st) == 0)
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  // Else the toolkit makes it, where the user may.
  return errno == ENOENT && access(*home ? home : "/", W_OK | X_OK) == 0;
}

bool make_start_runtime_folder(const char *temporary)
{
  if (!temporary || !*temporary)
    temporary = "/tmp";
  int length = snprintf(start_runtime_folder, sizeof(start_runtime_folder),
                        "%s/camscript-run-XXXXXX", temporary);
  if (length < 0 || (size_t)length >= sizeof(start_runtime_folder)) {
    start_runtime_folder[0] = '\0';
    // A cut path sets no errno of its own, and start_toolkit prints the reason from errno.
    errno = ENAMETOOLONG;
    return false;
  }
  if (!mkdtemp(start_runtime_folder)) {
    start_runtime_folder[0] = '\0';
    return false;
  }
  return true;
}

void remove_start_runtime_folder()
{
  if (start_runtime_folder[0] != '\0') {
    rmdir(start_runtime_folder);
    start_runtime_folder[0] = '\0';
  }
}

bool use_utf8_character_type()
{
  setlocale(LC_CTYPE, "");
  // The codeset belongs to the locale that was just set, so the environment's own choice stays
  // when it is UTF-8 already.
  if (strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
    return true;
  static const char *const utf8[] = {"C.UTF-8", "en_US.UTF-8"};
  for (const char *name : utf8)
    if (setlocale(LC_CTYPE, name))
      return true;
  return false;
}
