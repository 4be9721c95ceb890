// Helpers shared by the file-system library's own files.
#pragma once

// Copies the file at source, taken as it is (no upward search), to target
// as fs_copy does: bytes written, or -1.
long fs_copyfile(const char* source, const char* target);
