// What the toolkit's start gets where the environment gives it too little:
// a runtime folder of its own, and a UTF-8 character type.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../test_helpers.h"
#include "start_environment.h"

class StartEnvironment : public TempFolder {};

TEST_F(StartEnvironment, RuntimeFolderFound)
{
  // Three homes to try: a plain file, a folder that already has its .run folder, and a folder
  // where a plain file takes the name .run.
  std::string file = path("file"), other = path("other"), taken = path("taken");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((other + "/.run").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
  close(open((taken + "/.run").c_str(), O_CREAT | O_WRONLY, 0600));
  struct {
    const char *name;
    const char *runtime;
    std::string home;
    bool found;
  } rows[] = {
      {"XDG_RUNTIME_DIR set", "/run/user/1000", file, true},
      {"XDG_RUNTIME_DIR set and empty", "", file, true},
      {"no HOME", NULL, "", false},
      {"a home where .run can be made", NULL, folder, true},
      {"a home with its .run", NULL, other, true},
      {".run that is not a folder", NULL, taken, false},
      {"a home that is a file", NULL, file, false},
      {"a home that cannot be made", NULL, file + "/home", false},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    // Only the row with neither a runtime folder nor a home passes a null home. The rows with a
    // runtime value pass a plain file as home, which fails by itself in a later row, so their
    // success can come only from the runtime value, even an empty one.
    const char *given = row.home.empty() && !row.runtime ? NULL : row.home.c_str();
    EXPECT_EQ(runtime_folder_found(row.runtime, given), row.found);
  }
  // A .run of another user is refused by the toolkit.
  if (geteuid() == 0) {
    // Giving a folder to another user needs root, so this case runs only there. The same home was
    // accepted in the rows above, so the owner alone makes the difference.
    ASSERT_EQ(chown((other + "/.run").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(runtime_folder_found(NULL, other.c_str()));
  }
}

TEST_F(StartEnvironment, PrivateRuntimeFolderForTheStart)
{
  ASSERT_TRUE(make_start_runtime_folder(folder.c_str()));
  std::string made = start_runtime_folder;
  // rfind with position 0 can match only at the start, so this asks whether the new folder lies
  // inside the given one.
  EXPECT_EQ(made.rfind(folder + "/", 0), 0u) << made;
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask also covers the set-id and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  remove_start_runtime_folder();
  EXPECT_EQ(stat(made.c_str(), &st), -1);
  EXPECT_STREQ(start_runtime_folder, "");

  // Without TMPDIR: in /tmp.
  ASSERT_TRUE(make_start_runtime_folder(NULL));
  EXPECT_EQ(std::string(start_runtime_folder).rfind("/tmp/", 0), 0u) << start_runtime_folder;
  remove_start_runtime_folder();

  // Where nothing can be made.
  std::string file = path("file");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  errno = 0;
  // A plain file stands where the parent folder should be. The call must leave the reason in errno
  // and the folder name empty, so that a later removal has nothing to act on.
  EXPECT_FALSE(make_start_runtime_folder(file.c_str()));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_STREQ(start_runtime_folder, "");
  EXPECT_FALSE(make_start_runtime_folder(std::string(5000, 'a').c_str()));
  EXPECT_EQ(errno, ENAMETOOLONG);
  remove_start_runtime_folder();  // nothing to remove
}

TEST_F(StartEnvironment, Utf8CharacterType)
{
  // The test changes these variables for the whole process, so their values are kept for the end.
  // Whether each was set is kept apart, because an empty variable is not the same as an unset one.
  static const char *const names[] = {"LANG", "LC_ALL", "LC_CTYPE"};
  std::string kept[3];
  bool was_set[3];
  for (int i = 0; i < 3; i++) {
    const char *value = getenv(names[i]);
    was_set[i] = value != NULL;
    kept[i] = value ? value : "";
  }
  struct {
    const char *name;
    const char *lang, *all;
  } rows[] = {
      {"no locale variable", NULL, NULL},
      {"the ASCII locale", NULL, "C"},
      {"a locale that is not installed", "xx_XX.UTF-8", NULL},
      {"a UTF-8 locale", "C.UTF-8", NULL},
  };
  // One of the two that the function falls back on (Debian has C.UTF-8;
  // an ARM runtime under the emulator may have neither).
  bool system_has_one = false;
  for (const char *name : {"C.UTF-8", "en_US.UTF-8"}) {
    // newlocale tells whether a locale is installed without switching the process to it, so this
    // check does not affect the rows below.
    locale_t found = newlocale(LC_CTYPE_MASK, name, (locale_t)0);
    if (found) {
      system_has_one = true;
      freelocale(found);
    }
  }
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    // LC_ALL takes precedence over LC_CTYPE, and LC_CTYPE over LANG. An inherited LC_CTYPE would
    // therefore hide the LANG that a row sets.
    unsetenv("LC_CTYPE");
    row.lang ? setenv("LANG", row.lang, 1) : unsetenv("LANG");
    row.all ? setenv("LC_ALL", row.all, 1) : unsetenv("LC_ALL");
    bool utf8 = use_utf8_character_type();
    // The answer must agree with the character set now in force, which also holds on a system with
    // neither fallback, where both sides are false.
    EXPECT_EQ(utf8, strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
    if (system_has_one) {
      EXPECT_TRUE(utf8);
    }
    // The environment stays as it was.
    EXPECT_EQ(getenv("LANG") ? std::string(getenv("LANG")) : "", row.lang ? row.lang : "");
    EXPECT_EQ(getenv("LC_ALL") ? std::string(getenv("LC_ALL")) : "", row.all ? row.all : "");
    EXPECT_EQ(getenv("LC_CTYPE"), nullptr);
    // Only the character type: the other categories are the C locale's.
    EXPECT_STREQ(setlocale(LC_NUMERIC, NULL), "C");
  }
  for (int i = 0; i < 3; i++)
    was_set[i] ? setenv(names[i], kept[i].c_str(), 1) : unsetenv(names[i]);
  setlocale(LC_CTYPE, "C");
}
