/*
 * Defines the shared search state declared in the header, a test-and-test-and-set spin lock, and
 * two scans over the thread records. One scan refreshes the summed counters in total_nodes; the
 * other adds up the records' command bytes. Both visit slots 1 to thread_count and skip empty
 * slots.
 */
#include "search/shared_result.h"

#include "board/score.h"
#include "board/thread_data.h"

SpinLock result_lock;
SpinLock output_lock;

std::atomic<int16_t> best_score{-INFINITE_SCORE};
std::atomic<int8_t> best_depth{0};
PvLine best_pv = {};
std::atomic<int8_t> best_move_change_depth{0};
std::atomic<int> current_depth{0};
std::atomic<int> last_completed_depth{0};
std::atomic<int> easy_move{0};
std::atomic<int16_t> second_best_max{-INFINITE_SCORE};
std::atomic<int> root_tb_result{-1};
std::atomic<Move> root_tb_move{MOVE_NONE};

std::atomic<uint64_t> total_nodes[8];

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr auto mo_acquire = std::memory_order_acquire;
constexpr auto mo_release = std::memory_order_release;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    // A pause hint while spinning on x86; elsewhere the wait loop spins without it.
    __builtin_ia32_pause();
#endif
}

}  // namespace

void spin_lock(SpinLock& lock) {
    // The acquire exchange claims the lock. While the lock is held, the inner loop only reads with
    // relaxed loads until it sees the lock free, then retries the exchange.
    while (lock.held.exchange(true, mo_acquire))
        while (lock.held.load(mo_relaxed)) cpu_pause();
}

// Release makes writes done under the lock visible to the next holder's acquire.
void spin_unlock(SpinLock& lock) { lock.held.store(false, mo_release); }

void sum_thread_counters() {
    uint64_t sums[8] = {};
    int n = thread_count.load(mo_relaxed);
    for (int i = 1; i <= n; i++) {
        ThreadData* t = thread_record(i);
        if (t == nullptr) continue;
        sums[TOTAL_NODES] += relaxed(t->nodes);
        sums[TOTAL_EVALS] += relaxed(t->eval_count);
        sums[TOTAL_EVAL_HITS] += relaxed(t->eval_cache_hits);
        sums[TOTAL_TT_PROBES] += relaxed(t->tt_probes);
        sums[TOTAL_TT_HITS] += relaxed(t->tt_hits);
        sums[TOTAL_PAWN_PROBES] += relaxed(t->pawn_probes);
        sums[TOTAL_PAWN_HITS] += relaxed(t->pawn_hits);
        sums[TOTAL_TB_HITS] += relaxed(t->tb_hits);
    }
    // Counters are read relaxed while threads keep counting, so the totals are a near snapshot
    // rather than an exact one.
    for (int k = 0; k < 8; k++) total_nodes[k].store(sums[k], mo_relaxed);
}

int count_busy_threads() {
    int sum = 0;
    int n = thread_count.load(mo_relaxed);
    for (int i = 1; i <= n; i++) {
        ThreadData* t = thread_record(i);
        // Each command byte is added as a signed 8-bit value.
        if (t != nullptr) sum += int8_t(t->command.load(mo_acquire));
    }
    return sum;
}
