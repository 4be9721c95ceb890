// Fuzz target: read any text as a run file, then write the job file of every
// job it gave, so that whatever the reader accepts can be written without
// reading out of bounds; the run is freed whether or not it was read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "dispatcher/channels.h"
#include "dispatcher/run.h"
#include "plan/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Run* run = NewRun();
  if (parsestring(text.c_str(), run, runstatement) == 0) {
    makejobqueues(run);
    for (auto* job = static_cast<Job*>(list_first(run->jobList)); job;
         job = static_cast<Job*>(list_next(run->jobList))) {
      jobfiletext(run, job);
    }
  }
  FreeRun(run);
  return 0;
}
