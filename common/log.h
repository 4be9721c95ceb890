// The time-stamped log.
#pragma once

#include <cstdarg>

#include "common/error.h"

// Ors bits into the destinations; an OUT_FILE path is opened, for appending, at the next entry.
void log_seton(int bits, const char* path = nullptr);
void log_print(const char* format, ...) TESSARY_PRINTF(1, 2);
void log_vprint(const char* format, va_list args) TESSARY_PRINTF(1, 0);
