// The texts the Generator's panel shows: each parameter's value text and the
// status line with the undefined parameters and the jobs.
#pragma once

#include <string>

#include "plan/model.h"

// Longest value text shown; a longer one is cut with a warning.
constexpr int VALUE_LABEL_MAX = 1023;

// What the parameter's values are: "value is undefined"; for a random
// domain how many values are drawn between which bounds; else the count and
// the values, the first three and the last three when there are more than six.
// Enumerates the parameter (so a random domain draws).
std::string ParameterValueText(Parameter* parameter);

// Counts the plan's jobs (CountJobs) and gives the status line:
// "undefined variables: U (NAMES),  jobs generated: J" with the names of the
// first three undefined parameters (and "..." for more), or "jobs
// generated: J" once every parameter is defined.
std::string JobCountText(Plan* plan);
