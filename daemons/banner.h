// The "-v" banner of the daemons: common/banner.h's banner_print, under the
// name the node daemons still call it by.
#pragma once

#include "common/banner.h"

inline void daemon_banner(const char* title) { banner_print(title); }
