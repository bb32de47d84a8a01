// The board's shell.
#include "board/shell.h"

#include <sys/wait.h>

#include <cstdlib>

int Shell(const char* cmd) {
    const int rc = std::system(cmd);
    if (rc == -1) return -1;
    // A command ended by a signal also yields -1, the same as a shell that could not be run.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
