#include "search/table_fill.h"

#include <algorithm>

#include "base/platform.h"
#include "search/tt.h"

TableFill table_fill;

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr auto mo_acquire = std::memory_order_acquire;
constexpr auto mo_acq_rel = std::memory_order_acq_rel;
constexpr size_t FILL_PAGE = 4096;  // the smallest page of any system built for
constexpr int ROOM_FOR_ALL = 1 << 30;

// A write into the page at byte offset at that changes nothing, safe beside searches
// storing there and a clear zeroing it: a compare-exchange of zero for zero on the key
// half the page starts with, which the clear zeroes atomically too. No compiler turns it
// into a plain read, as it may an atomic add or or of zero; where the value is not zero
// the page was written already.
void write_nothing_at(HashEntry* entries, size_t at) {
    uint32_t zero = 0;
    entries[at / sizeof(HashEntry)].key_high.compare_exchange_strong(zero, 0, mo_relaxed);
}

// Brings in the pages of chunk c. Offsets in bytes, so that the last partial chunk forms no
// pointer past the entries' end. A fill thread gives the chunk up when the run stops
// (false); the caller's threads of a prepare never stop.
bool fill_chunk(FillRun& run, size_t c, bool fill_thread) {
    const size_t from = c * FILL_CHUNK, to = std::min(from + FILL_CHUNK, run.bytes);
    for (size_t at = from; at < to; at += FILL_PAGE) {
        if (fill_thread) {
            while (table_fill.hold.load(mo_relaxed)) sleep_ms(1);
            if (run.stop.load(mo_relaxed)) return false;
        }
        write_nothing_at(run.entries, at);
    }
    return true;
}

// Marks the run's whole block in, if it is still the table's.
void mark_run_in(const FillRun& run) {
    uint32_t expected = run.serial << 1;
    table_fill.state.compare_exchange_strong(expected, expected | 1, mo_acq_rel);
}

// The first to mark a chunk counts it; the last chunk counted marks the whole block in.
void mark_chunk(FillRun& run, size_t c) {
    if (run.chunk_in[c].exchange(1, mo_acq_rel) != 0) return;
    if (run.done.fetch_add(1, mo_acq_rel) + 1 == run.chunks) mark_run_in(run);
}

// Drops one hold of the run; the last one gives the block back. The fields are read first:
// once the count is 0 the slot may be taken on again.
void leave_run(FillRun& run) {
    void* block = run.block;
    const size_t bytes = run.block_bytes;
    if (run.refs.fetch_sub(1, mo_acq_rel) == 1) free_pages(block, bytes);
}

void fill_thread(void* argument) {
    FillRun& run = *static_cast<FillRun*>(argument);
    for (;;) {
        int running = run.running.load(mo_relaxed);
        if (running > table_fill.room.load(mo_relaxed)) {  // a search wants this CPU
            if (run.running.compare_exchange_weak(running, running - 1, mo_relaxed)) break;
            continue;
        }
        const size_t c = run.next.fetch_add(1, mo_relaxed);
        if (c >= run.chunks || !fill_chunk(run, c, true)) {
            run.running.fetch_sub(1, mo_relaxed);
            break;
        }
        mark_chunk(run, c);
    }
    leave_run(run);  // the thread's last touch of the run
}

// Brings in every page of a block no run can take on.
void fill_block_now(HashEntry* entries, size_t bytes) {
    for (size_t at = 0; at < bytes; at += FILL_PAGE) write_nothing_at(entries, at);
}

}  // namespace

bool take_on_block(void* block, size_t block_bytes, HashEntry* entries, size_t count) {
    TableFill& f = table_fill;
    const size_t bytes = count * sizeof(HashEntry);
    FillRun* run = nullptr;
    for (FillRun& r : f.runs)
        if (r.refs.load(mo_acquire) == 0) {
            run = &r;
            break;
        }
    const uint32_t serial = ++f.serials;
    if (run == nullptr) {
        fill_block_now(entries, bytes);
        f.state.store(serial << 1 | 1, std::memory_order_release);
        return false;
    }
    run->serial = serial;
    run->block = block;
    run->block_bytes = block_bytes;
    run->entries = entries;
    run->bytes = bytes;
    run->chunks = (bytes + FILL_CHUNK - 1) / FILL_CHUNK;
    for (size_t c = 0; c < run->chunks; c++) run->chunk_in[c].store(0, mo_relaxed);
    run->next.store(0, mo_relaxed);
    run->sweep.store(0, mo_relaxed);
    run->done.store(0, mo_relaxed);
    run->running.store(0, mo_relaxed);
    run->stop.store(false, mo_relaxed);
    run->refs.store(1, mo_relaxed);
    f.current = run;
    f.state.store(serial << 1 | (run->chunks == 0), std::memory_order_release);
    return true;
}

bool give_up_block() {
    TableFill& f = table_fill;
    FillRun* run = f.current;
    f.current = nullptr;
    f.state.store(++f.serials << 1 | 1, std::memory_order_release);
    if (run == nullptr) return false;
    run->stop.store(true, mo_relaxed);
    leave_run(*run);
    return true;
}

void start_fill_threads(int wanted) {
    TableFill& f = table_fill;
    f.room.store(ROOM_FOR_ALL, mo_relaxed);
    FillRun* run = f.current;
    if (run == nullptr || (f.state.load(mo_acquire) & 1) != 0 || run->stop.load(mo_relaxed) ||
        run->next.load(mo_relaxed) >= run->chunks)
        return;
    for (int n = run->running.load(mo_relaxed); n < wanted; n++) {
        run->refs.fetch_add(1, mo_relaxed);
        run->running.fetch_add(1, mo_relaxed);
        if (!start_named_thread("vesk-fill", fill_thread, run)) {
            // No thread to be had: the others take its chunks, or the next prepare does.
            run->running.fetch_sub(1, mo_relaxed);
            leave_run(*run);  // never the last hold: the table has its own
            return;
        }
    }
}

void make_room_for_search(int search_threads) {
    table_fill.room.store(std::max(usable_cpus() - search_threads, 0), mo_relaxed);
}

void bring_in_rest() {
    TableFill& f = table_fill;
    FillRun* run = f.current;
    if (run == nullptr) return;
    run->stop.store(true, mo_relaxed);  // the fill threads leave: this caller does the rest
    for (size_t c; (c = run->next.fetch_add(1, mo_relaxed)) < run->chunks;) {
        fill_chunk(*run, c, false);
        mark_chunk(*run, c);
    }
    // Chunks a fill thread claimed: it may have left them half done, or stand still in one.
    for (size_t c; (c = run->sweep.fetch_add(1, mo_relaxed)) < run->chunks;) {
        if (run->chunk_in[c].load(mo_acquire) != 0) continue;
        fill_chunk(*run, c, false);
        mark_chunk(*run, c);
    }
}

void mark_block_in() {
    if (table_fill.current != nullptr) mark_run_in(*table_fill.current);
}
