/*
 * Prints the version banner and build date, flushed at once.
 */
#include "daemons/banner.h"

#include <cstdio>

void daemon_banner(const char* title) {
  std::printf("Tessary %s %s for %s\n", title, TESSARY_VERSION, TESSARY_SYSTEM);
  std::printf("Created %s\n", __DATE__);
  std::fflush(stdout);
}
