// The book-building benchmark needs a POSIX temporary folder and resource counters; the
// Windows builds measure the book through the Linux build's numbers.
#include <cstdio>

#include "bench.h"

void bench_book() { std::printf("book benchmark: not in the Windows builds\n"); }
