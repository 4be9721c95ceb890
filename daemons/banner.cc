#include "daemons/banner.h"

#include <cstdio>
#include <cstring>

bool banner_asked(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "-v") == 0; }

int banner_print(const char* role) {
  std::printf("Tessary %s %s for %s\n", role, TESSARY_VERSION, TESSARY_SYSTEM);
  std::printf("Created %s\n", __DATE__);
  std::fflush(stdout);
  return 1;
}
