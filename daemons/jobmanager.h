// The job manager, ovtjobmanager: started by the Dispatcher for one job or
// script, it reads the run's tasks, substitutes the job's values into them,
// runs the task here (a script on the Dispatcher's host) or asks the node
// server for admission and runs it with the job server, and reports to the
// Dispatcher on its channel: "ready", "busy", "down", "error TEXT", and
// exactly one "exit N" (0 done, 1 failed, 2 the node was busy) unless a
// fatal report ended it with "exit 1" first.
//
// Command line: ovtjobmanager -i ID -s CHANNEL [-h HOST -v VERSION -d MANAGERID
// -p PORT] -r RUN -f TASKFILE -F TASKFD -j JOBFILE -J JOBFD -m TASK; the
// first message on the channel is the run's secret. The task file and the
// job file are read through the descriptors TASKFD and JOBFD that the
// Dispatcher hands over, never by their names (which notices show, and by
// which the job file is removed at the end): what runs is exactly what the
// Dispatcher wrote, whatever anyone puts under the names meanwhile.
#pragma once

#include "common/list.h"
#include "daemons/interp.h"

// The job manager's settings, from its options, and its task lists.
struct JobManager {
  const char* id = nullptr;         // -i
  int channel = -1;                 // -s, the job-manager channel
  int version = 0;                  // -v
  int port = 0;                     // -p, 0: asked from the node host's portmapper
  const char* taskFile = nullptr;   // -f
  int taskFd = -1;                  // -F
  const char* jobFile = nullptr;    // -j
  int jobFd = -1;                   // -J
  const char* taskName = nullptr;   // -m
  const char* host = nullptr;       // -h, none for a script on the Dispatcher's host
  const char* managerId = nullptr;  // -d
  const char* runName = nullptr;    // -r
  List* rawTasks = nullptr;         // as read from the task file
  TaskContext context{};
};

// Reads the options into settings; a wrong or missing one is a fatal usage
// report.
void jobmanager_options(int argc, char** argv, JobManager* settings);
// Connects to the node server, proves this run, asks for admission and runs
// the task with the job server: the task's result (0 or -1), -1 when the
// node could not be reached, gave no answer or could not prepare the job
// (its reply "error TEXT", relayed), -2 when it was busy.
int runonnode(JobManager* manager);
// The whole program; returns its exit status.
int jobmanager_main(int argc, char** argv);
