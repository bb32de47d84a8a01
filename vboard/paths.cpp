// The host's board root: the virtual board's folder, never the host's own /.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "board/paths.h"

namespace board {

// Succeeds only for a set, absolute path of an existing folder that does not resolve to the host's
// "/". *root gets the variable as written, not its resolved form; otherwise *why gets one line.
bool FindRoot(std::string* root, std::string* why) {
    const char* env = std::getenv("WAYSCRIBE_ROOT");
    if (!env || *env == '\0') {
        *why = "WAYSCRIBE_ROOT is not set";
        return false;
    }
    struct stat st{};
    if (*env != '/' || stat(env, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = std::string("WAYSCRIBE_ROOT=") + env + " is not the absolute path of a folder";
        return false;
    }
    char real[PATH_MAX];
    // realpath follows links and "..", so a value such as "/tmp/.." is refused here too.
    if (!realpath(env, real) || std::string(real) == "/") {
        *why = std::string("WAYSCRIBE_ROOT=") + env + " is the host's own root";
        return false;
    }
    *root = env;
    return true;
}

}  // namespace board
