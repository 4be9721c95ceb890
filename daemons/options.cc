/*
 * Parses integer and descriptor option values, refusing a leading plus sign.
 */
#include "daemons/options.h"

#include <fcntl.h>

#include "common/numread.h"

int option_int(const char* text, int* value) {
  // A sign is only ever "-" here.
  return text[0] != '+' && numread_wholeint(text, value) == NUMREAD_OK ? 0 : -1;
}

int option_descriptor(const char* text, int* fd) {
  // fcntl's F_GETFD fails on a descriptor that is not open, giving -1.
  return option_int(text, fd) == 0 && *fd >= 0 && fcntl(*fd, F_GETFD) >= 0 ? 0 : -1;
}
