// The book-building benchmark needs a POSIX temporary folder and resource counters; the
// Windows builds measure the book through the Linux build's numbers. Asked for by name, the
// section ends with status 1 there, as one that cannot run; a run of every section skips it.
#include <cstdio>

#include "bench.h"

const bool book_bench_built = false;

int bench_book() {
    std::printf("book benchmark: not in the Windows builds\n");
    return 1;
}
