// The message trace: one file "/tmp/ovt.NAME.PID" per process, created at the
// first traced line.
#pragma once

#include "common/error.h"

void rexcom_set(int on, const char* name);
void rexcom_trace(const char* format, ...) TESSARY_PRINTF(1, 2);
bool rexcom_on();
