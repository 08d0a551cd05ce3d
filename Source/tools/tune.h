// Tuning of evaluation parameters against EPD positions with known results.
#pragma once

// The console's "tune NAME": searches the best value of one parameter on "tune.epd".
void tune_one_parameter(const char* name);
