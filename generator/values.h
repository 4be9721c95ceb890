// Value enumeration of plan parameters: how many values a parameter's domain
// gives, its first and each next value text, the job count of a plan, the
// value arrays that compute expressions read, and the random draws.
#pragma once

#include <vector>

#include "plan/model.h"

// Longest value text; a longer text value leaves its parameter undefined.
constexpr int VALUE_TEXT_MAX = VALUE_TEXT_SIZE - 1;

// Restarts the parameter's enumeration and produces its first value into
// valueText (and intValue or floatValue); NULL when the parameter has no
// value (incomplete domain, or a value refused with a report).
char* FirstValue(Parameter* parameter);
// The value after the one produced last; NULL when the sequence has ended.
char* NextValue(Parameter* parameter);
// The value count (>= 1) places after the one produced last, as that many
// NextValue calls give it (random draws included); NULL when the sequence
// ends before.
char* SkipValues(Parameter* parameter, long long count);
// 0 (no value), 1 (one value for the whole run), n >= 2 (one job per value),
// -1 (a fresh value for every job: random without points, and compute).
// Counts above INT_MAX are given as INT_MAX; GetValueCount64 gives them whole.
int GetValueCount(Parameter* parameter);
long long GetValueCount64(Parameter* parameter);

// The job count of a plan's parameters as a 64-bit number: the product of
// the value counts of the multi-valued ones. It draws no random values.
// JOBS_UNCOUNTABLE when the product does not fit.
constexpr long long JOBS_UNCOUNTABLE = 0x7fffffffffffffffLL;
long long JobTotal(List* parameters);

// Sets the plan's undefinedCount and jobCount. A plan whose job count is
// above INT_MAX gets jobCount -1: no run can be written from it.
void CountJobs(Plan* plan);
// The parameters that CountJobs counts as undefined, in plan order.
std::vector<const Parameter*> UndefinedParameters(Plan* plan);

// Builds the parameter's valueArray from a full enumeration: 0, or -1 when
// the parameter has no value or an unknown type. Nothing is built (0) for a
// parameter with a fresh value per job.
int value_generate(Parameter* parameter);

// Draws from the process's unseeded rand() sequence: an int in from .. to,
// and a double in [from, to].
int RandomInt(int from, int to);
double RandomFloat(double from, double to);
