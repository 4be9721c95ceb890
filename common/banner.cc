/*
 * Prints the two-line version banner and flushes it at once.
 */
#include "common/banner.h"

#include <cstdio>

void banner_print(const char* role) {
  std::printf("Tessary %s %s for %s\n", role, TESSARY_VERSION, TESSARY_SYSTEM);
  std::printf("Created %s\n", __DATE__);
  std::fflush(stdout);
}
