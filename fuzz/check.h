// A failed rule aborts with the rule's text, so libFuzzer keeps the input.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define CHECK(rule)                                                                                \
  do {                                                                                             \
    if (!(rule)) {                                                                                 \
      fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #rule);                      \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)

// An atoi-style number clamped to the int range, by another road.
#include <limits.h>
static inline long long clamped_int(const char *text)
{
  long long v = strtoll(text, NULL, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v;
}

// A command line from fuzz input: NUL bytes split it into at most `most`
// arguments after the program's name. `argv` points into `args`.
#include <string>
#include <vector>

#include "../tests/test_helpers.h"
struct command_line {
  std::vector<std::string> args;
  std::vector<char *> argv;
  int argc;
};
static inline void split_arguments(command_line &line, const char *program, const uint8_t *data,
                                   size_t size, size_t most)
{
  line.args.assign(1, program);
  std::string current;
  for (size_t i = 0; i < size && line.args.size() < most + 1; i++) {
    if (data[i] == '\0') {
      line.args.push_back(current);
      current.clear();
    } else {
      current += (char)data[i];
    }
  }
  if (line.args.size() < most + 1 && size > 0)
    line.args.push_back(current);
  line.argv = argv_of(line.args);
  line.argc = (int)line.args.size();
}
