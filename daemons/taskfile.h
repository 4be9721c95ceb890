// A job's tasks and parameter values as the job manager and the job server
// hold them: the task file and the job file read into a task list and a pair
// list and written out again, the job's pair list, and the replacement of
// "$name", "${name}" and "$$" in task lines and in the lines of a file.
// Failures are reported through error_relay; all but the notices named below
// are fatal, so a reader that returns at all returns 0.
#pragma once

#include <cstdio>
#include <string>

#include "common/list.h"
#include "plan/model.h"

// The size of the buffer into which task lines are substituted: a
// substituted task line holds at most SUBST_LINESIZE - 1 characters.
constexpr int SUBST_LINESIZE = 10240;

// Appends every task of the task file open at fd, named path in the
// notices, to tasks: the whole file from its start, read without moving the
// descriptor's offset (HeldText), never a file that the name finds. A task
// ends at the line "endtask" exactly. A line holding a NUL or a carriage
// return is fatal "Incorrect task format", never a line cut short or a
// block that fails to end.
int readtaskfile(int fd, const char* path, List* tasks);
// Writes tasks as a task file into the file open at fd (new and empty),
// named path in the notices. A task that would not read back the same (a
// line end or carriage return in a line, a line that is "endtask" itself)
// is refused before anything is written.
void writetaskfile(List* tasks, int fd, const char* path);

// Appends every name/value pair of the job file open at fd, named path in
// the notices, to pairs, read as readtaskfile reads. A name line at the end
// without a value line is dropped. A name or value holding a NUL or a
// carriage return is fatal "Incorrect job file format".
int readparamfile(List* pairs, int fd, const char* path);
// Writes pairs as a job file into the file open at fd, as writetaskfile
// writes. A name or value holding a line end or a carriage return does not
// fit the line format and is refused before anything is written.
void writeparamfile(List* pairs, int fd, const char* path);
// Appends a new pair holding copies of name and value: 0, or -1 (nothing is
// left allocated).
int addapairtolist(List* pairs, const char* name, const char* value);
// The job's pairs, in this order: "nnn" the job identifier, "node" the host
// (empty without one), "run" the run name, then the pairs of the job file
// open at jobFd (named jobFile) when one is given (jobFd -1: none). The
// first pair of a name is the one substitution uses.
int initpairs(List* pairs, const char* jobId, const char* host, const char* runName, int jobFd,
              const char* jobFile);

// Replaces the references of input by the values of pairs into output, at
// most size - 1 characters (the rest is dropped), always terminated; returns
// the number of characters stored. "$$" gives "$"; "$name" and "${name}"
// give the value of the first pair named name, or without a pair the
// reference without its "$". Values are copied unchanged. A "{" without its
// "}" on the line gives a notice and counts as a name without a pair.
int substitutevars(List* pairs, const char* input, char* output, int size);
// Substitutes every line of in into out, lines of any length and nothing
// dropped: 0, or -1 when reading or writing failed.
int substitutestream(List* pairs, FILE* in, FILE* out);
// Reads the name of one reference from text, the character after its "$",
// into *name; returns the position after the reference. *usable is false
// when the reference can have no pair (a "{" without its "}", after the
// notice).
const char* getvarname(const char* text, std::string* name, bool* usable);

// A copy of one task with every line substituted. A line that does not fit
// in SUBST_LINESIZE - 1 characters once substituted is a fatal report: the
// task would otherwise run a cut command.
Task* generatetask(Task* task, List* pairs);
// A new task list holding generatetask of every task, in order.
List* generatejob(List* tasks, List* pairs);
