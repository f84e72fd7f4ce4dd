/*
 * Returns a value-initialized report, so its config_problem is an empty string.
 */
#include "com/Startup.h"

StartupReport start_up() { return {}; }
