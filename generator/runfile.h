// The Generator's plan object and its two written forms: the run file that
// the Dispatcher executes, and the plan file saved back with the user's
// choices.
#pragma once

#include <cstdio>

#include "common/list.h"
#include "plan/model.h"

// The empty plan object with its three lists and an empty nodeFileName, or
// NULL; and its release with everything it owns.
Plan* CreatePlan();
void FreePlan(Plan* plan);
// Reads a plan file into the object: 0, or -1 when the file cannot be
// opened. A syntax error ends the process after its notice; without fatal
// it gives -2 after the notice instead.
int LoadPlan(Plan* plan, const char* path, bool fatal = true);

// Writes the run file of the plan's current values (CountJobs must have run
// since the last change): 0, or -1 after a report, the file at path then
// unchanged.
int WriteRun(Plan* plan, const char* path);
// Writes the plan back in the plan language: 0, or -1 after a report, the
// file at path then unchanged.
int SavePlanFile(Plan* plan, const char* path);

// The steps of the run writer; each returns 0, or -1 after a report.
int WriteRunFile(Plan* plan, FILE* stream);
int SetGenerationKinds(List* parameters);
int WriteVariables(List* parameters, FILE* stream);
int WriteJobs(List* parameters, int jobCount, FILE* stream);
int WriteTasks(List* tasks, FILE* stream);

// The job writer keeps the values of compute parameters that repeat with
// the list positions they read, to take them again instead of computing
// them anew: at most this many values in one write (32 bytes each, 4 MiB).
constexpr long long KNOWN_VALUES_MAX = 1 << 17;
// Sets how many values writes may keep (0: none, every value computed for
// its job); returns the previous setting. For tests and benchmarks, which
// compare the writer with and without kept values.
long long SetKnownValuesMax(long long values);
// The number of values the last WriteJobs kept room for.
long long KnownValuesKept();
