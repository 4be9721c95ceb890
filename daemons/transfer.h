// File transfer over a message channel. A transfer is zero or more data
// frames (the file's bytes in order, sent in blocks of FS_BLOCKSIZE) closed
// by one empty frame. A peer announces a file with the text "put PATH", sends
// its transfer and reads the receiver's reply ("OK", or a refusal).
#pragma once

#include <sys/types.h>

// The longest "put" message that fs_sendfile sends, in characters.
constexpr int FS_PUTMAX = 1023;

// Sends the file (found by fs_openup: a regular file only) as a transfer:
// the bytes sent, or -1 when it cannot be opened or read, or a send fails.
// A file that cannot be opened still gets its closing empty frame, so the
// receiver stays in step; a read error part-way shuts the channel down
// instead, so that the receiver never takes part of a file for all of it.
long fs_senddata(int fd, const char* path);
// Sends the rest of an open descriptor as a transfer; as fs_senddata. The
// descriptor stays open.
long fs_sendopen(int fd, int source);
// Receives a transfer and writes its bytes in full to out, then closes out:
// the bytes written, or -1 on a receive, write or close error, or when the
// connection ends before the empty frame. After a write error the rest of
// the transfer is still received, so the channel stays in step.
long fs_recvdata(int fd, int out);
// Receives a transfer into the file at path (missing directories made),
// written safely (common/safefile.h): the file replaces path only when the
// whole transfer arrived, and on any failure path is left as it was. A
// symbolic link at path is replaced, never written through; a target that
// is not a regular file is refused with a notice, and so is a directory on
// its way that is not this user's or root's, or a link there that others
// may change. A new file gets mode (0777 for "putexec") less the
// file-creation mask. Bytes written, or -1; the transfer is consumed in
// either case.
long fs_recvfile(int fd, const char* path, mode_t mode = 0666);
// Announces the local file as "put REMOTE", or "putexec REMOTE" when it is
// executable, sends its transfer and reads the reply: 0 when it was sent
// and the reply is "OK", -1 otherwise. When the local file cannot be opened
// nothing is sent; when it cannot be read to its end the channel is shut
// down (fs_senddata).
int fs_sendfile(int fd, const char* local, const char* remote);
// fs_sendfile announcing the file as "WORD REMOTE" (the task-command
// protocol's "putappend"); a null word announces it as fs_sendfile does.
int fs_sendfileas(int fd, const char* word, const char* local, const char* remote);
// Sends every file below the local directory with fs_sendfile, under the
// remote directory with the same relative path: 0, or -1 when anything
// failed (the walk goes on).
int fs_sendtree(int fd, const char* local, const char* remote);
