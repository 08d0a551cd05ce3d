#include "search/threads.h"

#include <pthread.h>

#include <cerrno>

#include "board/thread_data.h"
#include "search/root.h"
#include "search/shared_result.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/platform.h"

int (*allocate_thread_record)(int slot) = alloc_thread_data;

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr auto mo_acquire = std::memory_order_acquire;
constexpr auto mo_release = std::memory_order_release;

constexpr uint8_t CMD_IDLE = 0, CMD_SEARCH = 1, CMD_END = 99;

// Thread numbers handed to the start routine; lives as long as the program, since the
// creator may return before a thread has read its number. Slot i - 1 holds number i.
int thread_numbers[MAX_THREADS];

// Start-up report of each thread to its creator: 0 pending, 1 record installed, -1 no
// memory (the thread has ended). Also tells a fresh record from one a former pool left.
enum : int8_t { START_PENDING = 0, START_OK = 1, START_FAILED = -1 };
std::atomic<int8_t> start_report[MAX_THREADS + 1];
// Slots whose thread runs its command loop; only these are told to end.
bool thread_alive[MAX_THREADS + 1];

void* search_thread_main(void* arg) {
    int i = *static_cast<int*>(arg);
    if (allocate_thread_record(i) != 0) {
        start_report[i].store(START_FAILED, mo_release);
        return nullptr;
    }
    ThreadData& t = *thread_record(i);
    start_report[i].store(START_OK, mo_release);
    for (;;) {
        uint8_t command = t.command.load(mo_acquire);
        if (command == CMD_IDLE) {
            wait_for_change(t.command, CMD_IDLE);
        } else if (command == CMD_END) {
            t.command.store(CMD_IDLE, mo_release);
            return nullptr;
        } else {
            // The main search thread starts first; helpers give it 5 ms, cut short by a stop,
            // so the thread that starts them never waits.
            for (int ms = 0; i > 1 && ms < 5 && stop_flag.load(mo_relaxed) == STOP_NONE; ms++) sleep_ms(1);
            iterative_deepening(i);
            t.command.store(CMD_IDLE, mo_release);
        }
    }
}

void give_command(ThreadData& t, uint8_t command) {
    t.command.store(command, mo_release);
    t.command.notify_one();
}

}  // namespace

int create_search_threads(int n) {
    if (n < MIN_THREADS || n > MAX_THREADS) return EINVAL;
    // A thread of an earlier pool would keep polling a record its successor frees.
    for (int i = 1; i <= MAX_THREADS; i++)
        if (thread_alive[i]) {
            destroy_search_threads(MAX_THREADS);
            break;
        }
    pthread_attr_t attr;
    int result = pthread_attr_init(&attr);
    if (result == 0) result = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (result != 0) return result;

    int created = 0;
    for (int i = 1; i <= n; i++) {
        thread_numbers[i - 1] = i;
        start_report[i].store(START_PENDING, mo_relaxed);
        pthread_t id;
        result = pthread_create(&id, &attr, search_thread_main, &thread_numbers[i - 1]);
        if (result != 0) break;
        created = i;
    }
    pthread_attr_destroy(&attr);

    int failure = result;
    for (int j = 1; j <= created; j++) {
        int8_t report;
        while ((report = start_report[j].load(mo_acquire)) == START_PENDING) sleep_ms(1);
        thread_alive[j] = report == START_OK;
        if (report == START_FAILED && failure == 0) failure = ENOMEM;
    }
    return failure;
}

void destroy_search_threads(int n) {
    stop_flag.store(STOP_SHUTDOWN, mo_relaxed);
    while (count_busy_threads() != 0) sleep_ms(1);
    if (n > MAX_THREADS) n = MAX_THREADS;
    for (int i = 1; i <= n; i++)
        if (thread_alive[i]) give_command(*thread_record(i), CMD_END);
    for (int i = 1; i <= n; i++) {
        if (!thread_alive[i]) continue;
        while (thread_record(i)->command.load(mo_acquire) != CMD_IDLE) sleep_ms(1);
        thread_alive[i] = false;
    }
}

void start_search_threads() {
    int n = thread_count.load(mo_relaxed);
    for (int i = 1; i <= n; i++) {
        ThreadData* t = thread_record(i);
        if (t == nullptr) continue;
        give_command(*t, CMD_SEARCH);
    }
}

void stop_search_and_wait() {
    if (count_busy_threads() == 0) return;
    stop_if_running(STOP_ABANDONED);
    while (count_busy_threads() != 0) sleep_ms(1);
}
