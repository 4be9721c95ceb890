/*
 * Formats a fatal message from printf-style arguments, relays it as ERR_FATAL with the given
 * category, then exits.
 */
#include "daemons/taskrecord.h"

#include <cstdarg>
#include <string>

void taskfatal(int category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = error_format(format, args);
  va_end(args);
  // Passing the text through "%s" keeps any percent signs in it from being read as format
  // directives again.
  error_relay(ERR_FATAL | category, "%s", text.c_str());
  error_exit();
}
