// The book-building benchmark needs a POSIX temporary folder and resource counters; the
// Windows builds measure the book through the Linux build's numbers, and the section ends
// with status 1 there, as one that cannot run.
#include <cstdio>

#include "bench.h"

int bench_book() {
    std::printf("book benchmark: not in the Windows builds\n");
    return 1;
}
