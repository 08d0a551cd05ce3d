// Tuning of evaluation parameters against EPD positions with known results: the error is
// that of the quiet EPD pass at depth 0 (the static evaluation).
#pragma once

// "-tune FILE": 100 passes of finite-difference gradient descent with momentum over the
// piece values, bishop pair and mobility scales, logged to "tune.log" and standard output.
// Exit status: 0, or 1 when the EPD file cannot be read or "tune.log" cannot be made.
int run_tuning();

// The console's "tune NAME": searches the best value of one parameter on "tune.epd" by
// stepping and bisection, prints it and puts the parameter back as it was.
void tune_one_parameter(const char* name);
