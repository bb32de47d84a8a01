// The user settings of the running recorder.
#include "core/orlin.h"

UserConfig g_usrcfg;
