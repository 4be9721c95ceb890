// Helpers shared by the file-system library's own files.
#pragma once

#include <functional>

#include "common/fs.h"

// Refuses a file that is not a regular file (FIFO, device, socket,
// directory, whose open or read could block or reach a device): the notice
// names path and says it is not read (reading) or not written. Sets errno
// to EINVAL.
void fs_refusespecial(const char* path, bool reading);

// Copies the file at source, taken as it is (no upward search), to target
// as fs_copy does: bytes written, or -1.
long fs_copyfile(const char* source, const char* target);

// Moves the rest of source to target: the number of bytes written, or -1 on
// any read or write error.
long fs_copydata(int source, int target);

// Calls open, which opens or creates a file at path; when that fails for a
// missing directory (ENOENT), creates the missing directories of path and
// calls it once more. Its descriptor, or -1.
int fs_openmakingdirs(const char* path, const std::function<int()>& open);
