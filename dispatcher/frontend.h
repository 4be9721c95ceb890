// The two seams between the Dispatcher's core and what drives it: what the
// core shows (job cells, the status lines, notices, the end of the run) and
// how it watches its channels. The window implements them with Tk and Tcl
// file handlers; the headless driver prints and runs an EvLoop. The core
// calls nothing else of its front end, and every hook may be left null.
#pragma once

struct Job;

// What the core shows.
struct DispShow {
  void* data;
  // The job's state changed: draw its cell (job->cell) with GetJobStatus of
  // job->state. Not called for scripts, which have no cell.
  void (*jobchanged)(void* data, Job* job);
  // The two status lines, exactly as they are to appear: the job line
  // ("var_jobvars") and the node line ("var_servervars").
  void (*status)(void* data, const char* joblines, const char* nodelines);
  // Processes pending window and idle events without waiting, never channel
  // events; the dispatch step and the finish call it.
  void (*update)(void* data);
  // The text of a user notice the core has just reported through the error
  // report, for a front end that also shows notices itself.
  void (*notice)(void* data, const char* text);
  // The run has finished: the node statistics are written and the task file
  // is gone. Called once.
  void (*finished)(void* data);
};

// Called when the watched descriptor is readable (or has ended).
using DispReadable = void (*)(void* client);

// How the core watches its channels. watch installs a readable handler for
// fd, replacing any earlier one, and returns 0 or -1; unwatch removes it.
// The core unwatches every descriptor before it closes it, and never frees
// a handler's client while it is watched.
struct DispWatch {
  void* data;
  int (*watch)(void* data, int fd, DispReadable proc, void* client);
  void (*unwatch)(void* data, int fd);
};
