// What differs between the builds: sleeping, the monotonic clock, the input test,
// stream set-up. Only the Linux file exists in this build. Includes nothing of the engine.
#pragma once
#include <cstdint>

void sleep_ms(int milliseconds);
double monotonic_seconds();          // stopwatch time
uint32_t wall_clock_seed();          // seed for the random generator
// True when standard input has bytes waiting (never blocks). console_mode picks the
// console test (bytes counted) over the protocol test (readable).
bool input_waiting(bool console_mode);
void make_streams_unbuffered();
