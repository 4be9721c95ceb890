// The run directories: the node server's and the Dispatcher's main directory
// and its subdirectories.
#include "common/error.h"
#include "common/fs.h"
#include "common/mem.h"
#include "common/os.h"
#include "common/taskdir.h"

char* createmaindir(const char* path) {
  char cwd[FS_PATHMAX];
  if (os_mkdir(path) < 0) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to open the main run directory \"%s\"\n", path);
  } else if (os_chdir(path) < 0) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to change the current working directory to \"%s\"\n",
                 path);
  } else if (!os_getcwd(cwd, sizeof cwd)) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to obtain the current working directory\n");
  } else {
    return mem_copytext(MEM_TAG, cwd);
  }
  error_exit();  // not reached: the fatal report has ended the process
}

char* createsubdir(const char* path) {
  if (os_mkdir(path) < 0) {
    error_report(ERR_FATAL | ERR_FILE, "Unable to open a subdirectory \"%s\"\n", path);
    error_exit();  // not reached: the fatal report has ended the process
  }
  return mem_copytext(MEM_TAG, path);
}
