// Tuning of evaluation parameters against EPD positions with known results: the error is
// that of the quiet EPD pass at depth 0 (the static evaluation).
#pragma once

// "-tune FILE": 100 passes of finite-difference gradient descent with momentum over the
// piece values, bishop pair and mobility scales, logged to "tune.log" and standard output.
// Exit status: 0, or 1 when the EPD file cannot be read, is no regular file (a pipe gives
// its lines once), is "tune.log" itself or holds no position ("cannot read FILE: it holds
// no position"), when "tune.log" cannot be made or a write to it fails ("cannot write
// tune.log: reason"; a failed write stops the run at the end of that pass).
int run_tuning();

// The console's "tune NAME": searches the best value of one parameter on "tune.epd" by
// stepping and bisection, prints it and puts the parameter back as it was. The EPD file,
// the depth limit (0) and the print threshold (never) stay set after it; an empty name
// changes nothing. Each error pass sets up its records on the game record. A "tune.epd"
// that cannot be read (missing, a folder), that is standard input, where the commands come
// from, or no regular file, or that holds no position, is refused with one line, and then
// nothing changes. A stop (quit_flag) ends it: the pass it cuts short is not reported, and
// the best value only when a pass was whole.
void tune_one_parameter(const char* name);
