// The message trace: one file "/tmp/ovt.NAME.PID" per process, created at the
// first traced line.
#pragma once

#include "common/outputs.h"

// On (on non-zero) with the trace name name, or off.
void rexcom_set(int on, const char* name);
// Appends one line to the trace file while the trace is on.
void rexcom_trace(const char* format, ...) TESSARY_PRINTF(1, 2);
// Whether the trace is on.
bool trace_ison();
