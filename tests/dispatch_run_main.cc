// The Dispatcher without a window: opens a run, starts it and runs the event
// loop until the run has finished, printing the log and the status lines.
//
//   dispatch-run [-t SECONDS] [-c] [-s] RUNFILE
//
// -t stops the run after SECONDS, a whole number (default 300; 0: no
// limit); SIGINT, SIGTERM and SIGHUP stop it too. A stop ends the running
// jobs (they count as failed) and cleans up as the finish does. -c also
// prints every change of a job's cell as "cell N job ID STATE", STATE being
// "wait", "exec", "done", "fail", or "not run" for a job the run ended
// without running (the window draws it as failed); -s prints at
// the end "jobs ran for MS ms", the time from the first job's start to the
// last job's end ("no job ran" when none started).
//
// Exit status: 0 when every job was done and no script failed, 1 when some
// job failed or did not run (a stop among the reasons) or a rootstart,
// nodestart, nodefinish or rootfinish failed, 2 when the run could not be
// read or started, or the command line is wrong.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/log.h"
#include "common/numread.h"
#include "dispatcher/control.h"
#include "dispatcher/headless.h"

namespace {

std::string lastStatus;
bool cells = false;
long long firstStart = 0;
long long lastEnd = 0;

void status(void*, const char* jobs, const char* nodes) {
  std::string now = std::string(jobs) + "\n" + nodes + "\n";
  if (now == lastStatus) return;
  lastStatus = now;
  fputs(now.c_str(), stdout);
  fflush(stdout);
}

void cell(void*, Job* job) {
  long long now = ev_nowms();
  if (job->state == JOB_EXEC && firstStart == 0) firstStart = now;
  if (job->state == JOB_DONE || job->state == JOB_FAIL) lastEnd = now;
  if (!cells) return;
  printf("cell %d job %s %s\n", job->cell, job->id, job->state == JOB_NOTRUN ? "not run" : GetJobStatus(job->state));
  fflush(stdout);
}

constexpr int EXIT_ALLDONE = 0;
constexpr int EXIT_NOTALLDONE = 1;
constexpr int EXIT_NORUN = 2;

// Whether every job of the run ended done.
bool AllDone(Run* run) {
  for (auto* job = static_cast<Job*>(list_first(run->jobList)); job;
       job = static_cast<Job*>(list_next(run->jobList))) {
    if (job->state != JOB_DONE) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  error_seton(OUT_STDERR);
  log_seton(OUT_STDOUT);
  config_read(argc, argv);
  signal(SIGPIPE, SIG_IGN);

  int seconds = 300;
  bool span = false;
  bool usage = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && !usage; ++arg) {
    if (std::strcmp(argv[arg], "-t") == 0) {
      const char* limit = arg + 1 < argc ? argv[++arg] : "";
      usage = *limit == '\0' || !IsNumber(limit) || numread_wholeint(limit, &seconds) != NUMREAD_OK;
    } else if (std::strcmp(argv[arg], "-c") == 0) {
      cells = true;
    } else if (std::strcmp(argv[arg], "-s") == 0) {
      span = true;
    } else {
      break;
    }
  }
  if (usage || arg + 1 != argc) {
    fprintf(stderr, "usage: %s [-t SECONDS] [-c] [-s] RUNFILE\n", argv[0]);
    return EXIT_NORUN;
  }

  Run* run = DispOpen(argv[arg], false);
  if (run == nullptr) return EXIT_NORUN;
  // Cells are numbered in job order, as the window draws them.
  int number = 0;
  for (auto* job = static_cast<Job*>(list_first(run->jobList)); job;
       job = static_cast<Job*>(list_next(run->jobList))) {
    job->cell = number++;
  }
  DispShow show{};
  show.status = status;
  show.jobchanged = cell;
  int result = DispRunHeadless(run, show, seconds * 1000LL);
  if (result == HEADLESS_NOSTART) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "Unable to start the run.\n");
    FreeRun(run);
    return EXIT_NORUN;
  }
  if (result == HEADLESS_TIMEOUT) {
    fprintf(stderr, "%s: the run did not finish within %d s and was stopped\n", argv[0], seconds);
  }
  if (span && firstStart == 0) {
    printf("no job ran\n");
  } else if (span) {
    printf("jobs ran for %lld ms\n", lastEnd - firstStart);
  }
  int status = AllDone(run) && run->failedScripts == 0 ? EXIT_ALLDONE : EXIT_NOTALLDONE;
  FreeRun(run);
  return status;
}
