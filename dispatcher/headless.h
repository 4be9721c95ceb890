// Running a started run without a window: the channels are watched by an
// EvLoop (common/evloop.h) until the run has finished. The headless driver
// and the dispatch benchmark run the Dispatcher this way.
#pragma once

#include "dispatcher/run.h"

constexpr int HEADLESS_FINISHED = 0;
constexpr int HEADLESS_NOSTART = -1;
constexpr int HEADLESS_TIMEOUT = -2;
constexpr int HEADLESS_STOPPED = -3;

// Starts the loaded run with the given show hooks (any may be null) and runs
// the event loop until the run has finished or timeoutMs have passed (0:
// no limit). Once the run has started, SIGINT and SIGTERM stop it
// (DispStop). HEADLESS_FINISHED; HEADLESS_NOSTART when Start was refused;
// HEADLESS_TIMEOUT when the time ran out (also when waiting failed) and
// HEADLESS_STOPPED after a signal, the run stopped then in either case. The
// run's watch seam is the loop's while it runs; its show seam is show.
int DispRunHeadless(Run* run, const DispShow& show, long long timeoutMs);
