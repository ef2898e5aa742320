// The position file: whatever a load takes from a file, a save and a fresh
// load give back unchanged, and each slot holds its line's number. The save
// writes the bar's own slots and keeps the file's lines after them as they
// are, and a byte-order mark before them. A file with a NUL byte is neither
// loaded nor saved over.
#include <dirent.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "check.h"
#include "positions.h"

static std::string folder, file_name;

// The folder goes with the run; after a crash it stays, beside the finding.
static void remove_folder()
{
  if (DIR *d = opendir(folder.c_str())) {
    while (const dirent *entry = readdir(d))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        unlinkat(dirfd(d), entry->d_name, 0);
    closedir(d);
  }
  rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  // The load prints a line per slot; here only the rules matter.
  if (!freopen("/dev/null", "w", stdout))
    abort();
  // A folder of its own: the bar leaves its lock file beside the file. On
  // a RAM disk where there is one: each input is saved with its flushes.
  folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  folder += "/fuzz-positions-XXXXXX";
  if (!mkdtemp(&folder[0]))
    abort();
  atexit(remove_folder);
  file_name = folder + "/af.txt";
  copy_text(af_positions_file, file_name.c_str());
  return 0;
}

static std::string read_all()
{
  std::string s;
  FILE *f = fopen(file_name.c_str(), "rb");
  CHECK(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    s.append(buf, n);
  fclose(f);
  return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  button_number = 1 + data[0] % max_buttons;
  data++, size--;

  FILE *f = fopen(file_name.c_str(), "wb");
  CHECK(f);
  CHECK(fwrite(data, 1, size, f) == size);
  fclose(f);

  std::string text((const char *)data, size);
  if (text.find('\0') != std::string::npos) {
    reset_af_positions();
    load_af_positions();
    for (unsigned k = 0; k < max_buttons; k++)
      CHECK(af_positions[k] == (k < button_number ? default_af_position : 0));
    save_af_positions();
    CHECK(read_all() == text);
    unlink(file_name.c_str());
    return 0;
  }
  std::string mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(0, 3) : "";
  // Each line, its line end included: a line feed, a carriage return and a
  // line feed, or a carriage return alone.
  std::vector<std::string> lines;
  for (size_t at = mark.size(); at < size;) {
    size_t end = text.find_first_of("\r\n", at);
    size_t next = end == std::string::npos                                       ? size
                  : text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? end + 2
                                                                                 : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }

  reset_af_positions();
  load_af_positions();
  for (unsigned k = 0; k < max_buttons; k++) {
    int32_t expected = k < lines.size()    ? (int32_t)clamped_int(lines[k].c_str())
                       : k < button_number ? default_af_position
                                           : 0;
    CHECK(af_positions[k] == expected);
  }
  int32_t loaded[max_buttons];
  memcpy(loaded, af_positions, sizeof(loaded));

  save_af_positions();
  std::string written = read_all();
  std::string expected = mark;
  for (unsigned i = 0; i < button_number; i++)
    expected += std::to_string(loaded[i]) + "\n";
  for (size_t k = button_number; k < lines.size(); k++)
    expected += lines[k];
  CHECK(written == expected);

  // Every slot, the ones past the buttons too, loads as before.
  reset_af_positions();
  load_af_positions();
  CHECK(memcmp(af_positions, loaded, sizeof(loaded)) == 0);
  unlink(file_name.c_str());
  return 0;
}
