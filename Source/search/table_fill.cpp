#include "search/table_fill.h"

#include <algorithm>
#include <bit>

#include "base/platform.h"
#include "search/tt.h"

TableFill table_fill;

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr auto mo_acquire = std::memory_order_acquire;
constexpr auto mo_release = std::memory_order_release;
constexpr auto mo_acq_rel = std::memory_order_acq_rel;
// The marks and the ends they move: seq_cst, so that of two threads marking neighbouring
// chunks at once, the later one always sees both marks and moves the end past both.
constexpr auto mo_seq_cst = std::memory_order_seq_cst;
constexpr size_t FILL_PAGE = 4096;  // the smallest page of any system built for
constexpr int ROOM_FOR_ALL = 1 << 30;

// A fill thread beyond the CPUs a search leaves over goes on at a bounded share of its
// CPU's time, so that the search keeps the rest and the table still comes in while it
// runs: once the CPU time its chunks took is more than FILL_SHARE of the time passed, it
// rests. Rests are taken in whole milliseconds (the sleep every system keeps well); time
// spent waiting for the CPU counts as passed, and a rest that ran over is made up by work,
// up to MAX_REST_CREDIT seconds of it.
constexpr double FILL_SHARE = 0.5;
constexpr double MAX_REST_CREDIT = 0.01;

// A write into the page at byte offset at that changes nothing, safe beside searches
// storing there and a clear zeroing it: a compare-exchange of zero for zero on the key
// half the page starts with, which the clear zeroes atomically too. No compiler turns it
// into a plain read, as it may an atomic add or or of zero; where the value is not zero
// the page was written already.
void write_nothing_at(HashEntry* entries, size_t at) {
    uint32_t zero = 0;
    entries[at / sizeof(HashEntry)].key_high.compare_exchange_strong(zero, 0, mo_relaxed);
}

// The chunk the claim-th claim takes: one from each end in turn, towards the middle.
size_t claimed_chunk(const FillRun& run, size_t claim) {
    return claim % 2 == 0 ? claim / 2 : run.chunks - 1 - claim / 2;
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

// The block's serial as the state holds it, and whether a state is that of the run's block.
uint32_t serial_field(uint32_t serial) { return serial << FILL_SERIAL_SHIFT; }
bool is_run_state(uint32_t state, const FillRun& run) {
    return (state & ~(FILL_ALL_IN | FILL_WINDOWS_FIELD)) == serial_field(run.serial);
}

// The windows field of the largest power-of-two table whose windows lie in the chunks
// [0, low) and [high, chunks): white's windows to index m take the entries [0, m + 4),
// black's [black_base - m, black_base + 4). 0 when not even one window of each side fits.
uint32_t windows_fitting(const FillRun& run, size_t low, size_t high) {
    constexpr uint64_t CHUNK_ENTRIES = FILL_CHUNK / sizeof(HashEntry);
    const uint64_t low_entries = uint64_t(low) * CHUNK_ENTRIES;
    const uint64_t high_entry = uint64_t(high) * CHUNK_ENTRIES;
    for (int bits = run.window_bits; bits >= 0; bits--) {
        const uint64_t m = (uint64_t(1) << bits) - 1;
        if (m + 4 <= low_entries && high_entry + m <= run.black_base) return uint32_t(bits + 1);
    }
    return 0;
}

// Raises the windows in use to those the run's ends now reach, if the run's block is
// still the table's.
void widen_windows(const FillRun& run) {
    const uint32_t windows = windows_fitting(run, run.low.load(mo_seq_cst), run.high.load(mo_seq_cst));
    uint32_t s = table_fill.state.load(mo_relaxed);
    while (is_run_state(s, run) && (s & FILL_WINDOWS_FIELD) < windows)
        if (table_fill.state.compare_exchange_weak(s, (s & ~FILL_WINDOWS_FIELD) | windows, mo_release, mo_relaxed))
            break;
}

// Marks the run's whole block in, if it is still the table's.
void mark_run_in(const FillRun& run) {
    const uint32_t in = serial_field(run.serial) | FILL_ALL_IN | uint32_t(run.window_bits + 1);
    uint32_t s = table_fill.state.load(mo_relaxed);
    while (is_run_state(s, run) && s != in)
        if (table_fill.state.compare_exchange_weak(s, in, mo_acq_rel, mo_relaxed)) break;
}

// The first to mark a chunk counts it and moves the ends of the chunks in past it and past
// its neighbours marked before; the last chunk counted marks the whole block in.
void mark_chunk(FillRun& run, size_t c) {
    if (run.chunk_in[c].exchange(1, mo_seq_cst) != 0) return;
    size_t low = run.low.load(mo_seq_cst);
    while (low < run.chunks && run.chunk_in[low].load(mo_seq_cst) != 0)
        if (run.low.compare_exchange_weak(low, low + 1, mo_seq_cst)) low++;
    size_t high = run.high.load(mo_seq_cst);
    while (high > 0 && run.chunk_in[high - 1].load(mo_seq_cst) != 0)
        if (run.high.compare_exchange_weak(high, high - 1, mo_seq_cst)) high--;
    widen_windows(run);
    if (run.done.fetch_add(1, mo_acq_rel) + 1 == run.chunks) mark_run_in(run);
}

// Drops one hold of the run; the last one gives the block back. The fields are read first:
// once the count is 0 the slot may be taken on again.
void leave_run(FillRun& run) {
    void* block = run.block;
    const size_t bytes = run.block_bytes;
    if (run.refs.fetch_sub(1, mo_acq_rel) == 1) free_pages(block, bytes);
}

// Rests for owed seconds, or until the fill stops or the search gives the CPU back; what
// is still owed (below zero: rested beyond it).
double rest(const FillRun& run, int slot, double owed) {
    while (owed > 0 && !run.stop.load(mo_relaxed) && slot >= table_fill.room.load(mo_relaxed)) {
        const double start = monotonic_seconds();
        sleep_ms(1);
        owed -= monotonic_seconds() - start;
    }
    return owed;
}

void fill_thread(void* argument) {
    FillRun& run = *static_cast<FillRun*>(argument);
    const int slot = run.slots.fetch_add(1, mo_relaxed);  // the first room of them go at full speed
    double owed = 0;  // seconds of rest the share asks for
    for (;;) {
        const size_t claim = run.next.fetch_add(1, mo_relaxed);
        if (claim >= run.chunks) break;
        const size_t c = claimed_chunk(run, claim);
        const bool shared = slot >= table_fill.room.load(mo_relaxed);
        const double cpu = shared ? thread_cpu_seconds() : 0, wall = shared ? monotonic_seconds() : 0;
        if (!fill_chunk(run, c, true)) break;
        mark_chunk(run, c);
        if (!shared) continue;
        owed += (thread_cpu_seconds() - cpu) / FILL_SHARE - (monotonic_seconds() - wall);
        if (owed >= 0.001) owed = rest(run, slot, owed);
        owed = std::max(owed, -MAX_REST_CREDIT);
    }
    run.running.fetch_sub(1, mo_relaxed);
    leave_run(run);  // the thread's last touch of the run
}

// Brings in every page of a block no run can take on.
void fill_block_now(HashEntry* entries, size_t bytes) {
    for (size_t at = 0; at < bytes; at += FILL_PAGE) write_nothing_at(entries, at);
}

}  // namespace

bool take_on_block(void* block, size_t block_bytes, HashEntry* entries, size_t count, uint64_t black_base,
                   uint64_t mask) {
    TableFill& f = table_fill;
    const size_t bytes = count * sizeof(HashEntry);
    const int window_bits = std::popcount(mask);  // mask + 1 is a power of two
    FillRun* run = nullptr;
    for (FillRun& r : f.runs)
        if (r.refs.load(mo_acquire) == 0) {
            run = &r;
            break;
        }
    const uint32_t serial = ++f.serials;
    if (run == nullptr) {
        fill_block_now(entries, bytes);
        f.state.store(serial_field(serial) | FILL_ALL_IN | uint32_t(window_bits + 1), mo_release);
        return false;
    }
    run->serial = serial;
    run->block = block;
    run->block_bytes = block_bytes;
    run->entries = entries;
    run->bytes = bytes;
    run->chunks = (bytes + FILL_CHUNK - 1) / FILL_CHUNK;
    run->black_base = black_base;
    run->window_bits = window_bits;
    for (size_t c = 0; c < run->chunks; c++) run->chunk_in[c].store(0, mo_relaxed);
    run->next.store(0, mo_relaxed);
    run->sweep.store(0, mo_relaxed);
    run->done.store(0, mo_relaxed);
    run->low.store(0, mo_relaxed);
    run->high.store(run->chunks, mo_relaxed);
    run->running.store(0, mo_relaxed);
    run->slots.store(0, mo_relaxed);
    run->stop.store(false, mo_relaxed);
    run->refs.store(1, mo_relaxed);
    f.current = run;
    f.state.store(serial_field(serial), mo_release);  // no window in: count holds 32 entries or more
    return true;
}

bool give_up_block() {
    TableFill& f = table_fill;
    FillRun* run = f.current;
    f.current = nullptr;
    f.state.store(serial_field(++f.serials) | FILL_ALL_IN, mo_release);
    if (run == nullptr) return false;
    run->stop.store(true, mo_relaxed);
    leave_run(*run);
    return true;
}

void start_fill_threads(int wanted) {
    TableFill& f = table_fill;
    f.room.store(ROOM_FOR_ALL, mo_relaxed);
    FillRun* run = f.current;
    if (run == nullptr || fill_all_in() || run->stop.load(mo_relaxed) || run->next.load(mo_relaxed) >= run->chunks)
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
    for (size_t claim; (claim = run->next.fetch_add(1, mo_relaxed)) < run->chunks;)
        bring_in_chunk(claimed_chunk(*run, claim));
    // Chunks a fill thread claimed: it may have left them half done, or stand still in one.
    for (size_t c; (c = run->sweep.fetch_add(1, mo_relaxed)) < run->chunks;)
        if (run->chunk_in[c].load(mo_acquire) == 0) bring_in_chunk(c);
}

void bring_in_chunk(size_t c) {
    FillRun& run = *table_fill.current;
    fill_chunk(run, c, false);
    mark_chunk(run, c);
}

void mark_block_in() {
    if (table_fill.current != nullptr) mark_run_in(*table_fill.current);
}

double fill_share_in() {
    const FillRun* run = table_fill.current;
    if (run == nullptr || fill_all_in()) return 1.0;
    return double(run->done.load(mo_relaxed)) / double(run->chunks);
}
