// A failed rule aborts with the rule's text, so libFuzzer keeps the input.
#pragma once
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
