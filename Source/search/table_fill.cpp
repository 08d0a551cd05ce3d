#include "search/table_fill.h"

#include <algorithm>
#include <thread>

#include "base/platform.h"
#include "search/tt.h"

TableFill table_fill;

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr size_t FILL_PAGE = 4096;  // the smallest page of any system built for

// A write into the page at byte offset at of the entries that changes nothing, safe beside
// searches storing there: a compare-exchange of zero for zero on the key half the page
// starts with. No compiler turns it into a plain read, as it may an atomic add or or of
// zero; where the value is not zero the page was written already.
void write_nothing_at(size_t at) {
    uint32_t zero = 0;
    table_fill.entries[at / sizeof(HashEntry)].key_high.compare_exchange_strong(zero, 0, mo_relaxed);
}

// Brings in the pages of chunk c: asked of the system where it can, else a write per page.
// Offsets in bytes, so that the last partial chunk forms no pointer past the entries' end.
void fill_chunk(size_t c) {
    TableFill& f = table_fill;
    const size_t from = c * FILL_CHUNK, to = std::min(from + FILL_CHUNK, f.bytes);
    if (!f.writes.load(mo_relaxed) && populate_pages(reinterpret_cast<char*>(f.entries) + from, to - from)) return;
    f.writes.store(true, mo_relaxed);
    for (size_t at = from; at < to; at += FILL_PAGE) write_nothing_at(at);
}

void fill_helper() {
    // A thread is made under the process's memory map lock, which each request for pages
    // holds for reading: the first requests wait until the last helper is made.
    while (!table_fill.gate.load(mo_relaxed)) std::this_thread::yield();
    bring_in_remaining_chunks();
    // The helper's last touch of anything: the block may be released once the count is 0.
    table_fill.helpers.fetch_sub(1, std::memory_order_release);
}

}  // namespace

void take_on_block(HashEntry* entries, size_t count) {
    TableFill& f = table_fill;
    f.entries = entries;
    f.bytes = count * sizeof(HashEntry);
    f.chunks = (f.bytes + FILL_CHUNK - 1) / FILL_CHUNK;
    for (size_t c = 0; c < f.chunks; c++) f.chunk_in[c].store(0, mo_relaxed);
    f.next.store(0, mo_relaxed);
    f.done.store(0, mo_relaxed);
    f.writes.store(f.writes_only, mo_relaxed);
    f.all_in.store(f.chunks == 0, mo_relaxed);
}

void start_fill_helpers(int helpers) {
    TableFill& f = table_fill;
    if (f.all_in.load(std::memory_order_acquire) || f.helpers.load(std::memory_order_acquire) != 0) return;
    f.helpers.store(helpers, mo_relaxed);
    f.gate.store(false, mo_relaxed);
    for (int h = 0; h < helpers; h++) {
        // No thread to be had: the others take its chunks, or the next prepare does.
        if (!start_idle_thread(fill_helper)) f.helpers.fetch_sub(1, std::memory_order_release);
    }
    f.gate.store(true, mo_relaxed);
}

void stop_table_fill() {
    TableFill& f = table_fill;
    f.stop.store(true, mo_relaxed);
    while (f.helpers.load(std::memory_order_acquire) != 0) sleep_ms(1);
    f.stop.store(false, mo_relaxed);
}

// A claimed chunk is always finished and marked.
void bring_in_remaining_chunks() {
    TableFill& f = table_fill;
    while (!f.stop.load(mo_relaxed)) {
        const size_t c = f.next.fetch_add(1, mo_relaxed);
        if (c >= f.chunks) return;
        fill_chunk(c);
        f.chunk_in[c].store(1, std::memory_order_release);
        if (f.done.fetch_add(1, std::memory_order_acq_rel) + 1 == f.chunks) f.all_in.store(true, std::memory_order_release);
    }
}
