// The job server, ovtjobserver: started by the node server in a job's
// directory with the job manager's task connection, it serves the job
// manager's requests until "detach" or the connection's end, then sends
// "exit 0" to its node server ("exit 1" after a fatal report).
//
// Command line: ovtjobserver -r CHANNEL -s CONNECTION, both descriptors the
// node server hands over; the node server has proved the connection.
#pragma once

// The whole program; returns its exit status.
int jobserver_main(int argc, char** argv);
