#include "search/threads.h"

#include <pthread.h>

#include <cerrno>

#include "board/thread_data.h"
#include "search/root.h"
#include "search/shared_result.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/platform.h"

namespace {

int start_detached_thread(void* (*routine)(void*), void* argument) {
    pthread_attr_t attr;
    int result = pthread_attr_init(&attr);
    if (result != 0) return result;
    result = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    if (result == 0) result = pthread_create(&id, &attr, routine, argument);
    pthread_attr_destroy(&attr);
    return result;
}

}  // namespace

int (*allocate_thread_record)(int slot) = alloc_thread_data;
int (*start_thread)(void* (*routine)(void*), void* argument) = start_detached_thread;

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr auto mo_acquire = std::memory_order_acquire;
constexpr auto mo_release = std::memory_order_release;

constexpr uint8_t CMD_IDLE = 0, CMD_SEARCH = 1, CMD_RENEW = 2, CMD_END = 99;

// Thread numbers handed to the start routine; lives as long as the program, since the
// creator may return before a thread has read its number. Slot i - 1 holds number i.
int thread_numbers[MAX_THREADS];

// Report of each thread to its creator, on start and on renewal: 0 pending, 1 fresh
// record installed, -1 no memory (a starting thread has ended; a renewing one goes on with
// the record it had).
enum : int8_t { START_PENDING = 0, START_OK = 1, START_FAILED = -1 };
std::atomic<int8_t> start_report[MAX_THREADS + 1];
// Slots whose thread runs its command loop; only these are renewed or told to end. Read
// and written by the creating thread alone.
bool thread_alive[MAX_THREADS + 1];

void* search_thread_main(void* arg) {
    int i = *static_cast<int*>(arg);
    if (allocate_thread_record(i) != 0) {
        start_report[i].store(START_FAILED, mo_release);
        return nullptr;
    }
    ThreadData* t = thread_record(i);
    start_report[i].store(START_OK, mo_release);
    for (;;) {
        uint8_t command = t->command.load(mo_acquire);
        if (command == CMD_IDLE) {
            wait_for_change(t->command, CMD_IDLE);
        } else if (command == CMD_END) {
            t->command.store(CMD_IDLE, mo_release);
            return nullptr;
        } else if (command == CMD_RENEW) {
            // The creator has taken the record out of the slot and frees it after this
            // report: its notify on the command byte may still be running.
            if (allocate_thread_record(i) == 0) {
                t = thread_record(i);
                start_report[i].store(START_OK, mo_release);
            } else {
                thread_table[i].store(t, mo_release);  // no memory: searches on as it was
                t->command.store(CMD_IDLE, mo_release);
                start_report[i].store(START_FAILED, mo_release);
            }
        } else {
            // The main search thread starts first; helpers give it 5 ms, cut short by a stop,
            // so the thread that starts them never waits.
            for (int ms = 0; i > 1 && ms < 5 && stop_flag.load(mo_relaxed) == STOP_NONE; ms++) sleep_ms(1);
            iterative_deepening(i);
            t->command.store(CMD_IDLE, mo_release);
        }
    }
}

void give_command(ThreadData& t, uint8_t command) {
    t.command.store(command, mo_release);
    t.command.notify_one();
}

int8_t wait_for_report(int slot) {
    int8_t report;
    while ((report = start_report[slot].load(mo_acquire)) == START_PENDING) sleep_ms(1);
    return report;
}

// Stops any search (stop_flag STOP_SHUTDOWN) and waits until every running thread is idle.
void stop_pool() {
    stop_flag.store(STOP_SHUTDOWN, mo_relaxed);
    for (int i = 1; i <= MAX_THREADS; i++)
        while (thread_alive[i] && thread_record(i)->command.load(mo_acquire) != CMD_IDLE) sleep_ms(1);
}

// Ends the threads of the slots in [first, last] that run; their records stay.
void end_threads(int first, int last) {
    for (int i = first; i <= last; i++)
        if (thread_alive[i]) give_command(*thread_record(i), CMD_END);
    for (int i = first; i <= last; i++) {
        if (!thread_alive[i]) continue;
        while (thread_record(i)->command.load(mo_acquire) != CMD_IDLE) sleep_ms(1);
        thread_alive[i] = false;
    }
}

}  // namespace

int create_search_threads(int n) {
    if (n < MIN_THREADS || n > MAX_THREADS) return EINVAL;
    // Only an idle thread takes a new record.
    for (int i = 1; i <= MAX_THREADS; i++)
        if (thread_alive[i] && thread_record(i)->command.load(mo_acquire) != CMD_IDLE) {
            stop_pool();
            break;
        }

    // The threads there are take fresh records in place, new ones start in the slots above.
    bool started[MAX_THREADS + 1] = {};
    ThreadData* replaced[MAX_THREADS + 1] = {};
    int failure = 0;
    for (int i = 1; i <= n && failure == 0; i++) {
        start_report[i].store(START_PENDING, mo_relaxed);
        if (thread_alive[i]) {
            replaced[i] = thread_table[i].exchange(nullptr, std::memory_order_acq_rel);
            give_command(*replaced[i], CMD_RENEW);
        } else {
            thread_numbers[i - 1] = i;
            failure = start_thread(search_thread_main, &thread_numbers[i - 1]);
            started[i] = failure == 0;
        }
    }
    for (int i = 1; i <= n; i++) {
        if (!started[i] && replaced[i] == nullptr) continue;
        bool installed = wait_for_report(i) == START_OK;
        if (started[i]) thread_alive[i] = installed;
        if (replaced[i] != nullptr && installed) delete replaced[i];
        if (!installed && failure == 0) failure = ENOMEM;
    }
    if (failure != 0) {
        // The pool stays as it was: the threads this call started end again.
        for (int i = 1; i <= n; i++)
            if (started[i]) end_threads(i, i);
        return failure;
    }
    end_threads(n + 1, MAX_THREADS);
    return 0;
}

int search_pool_size() {
    int n = 0;
    while (n < MAX_THREADS && thread_alive[n + 1]) n++;
    return n;
}

void destroy_search_threads(int n) {
    stop_pool();
    end_threads(1, n > MAX_THREADS ? MAX_THREADS : n);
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
