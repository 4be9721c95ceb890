// The fatal report of the task code shared by the job manager and the job
// server.
#pragma once

#include "common/error.h"

// A fatal report through error_relay with the code ERR_FATAL | category.
// The relay ends the process; should it return, the process ends here all
// the same.
[[noreturn]] void taskfatal(int category, const char* format, ...) TESSARY_PRINTF(2, 3);
