#include "tools/tune.h"

#include "base/output.h"

void tune_one_parameter(const char*) { print_line("tune is not available in this build"); }
