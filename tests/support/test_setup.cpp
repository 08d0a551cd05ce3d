/*
 * Engine start-up for the tests with the log off, a new hash table of a chosen size, test-data
 * paths, and thread records made on demand.
 */
#include "test_setup.h"

#include <new>

#include "board/thread_data.h"
#include "search/engine_init.h"
#include "search/tt.h"

void init_engine_for_tests() {
    log_enabled = 0;
    if (init_engine(nullptr) != 0) throw std::bad_alloc();
}

bool make_test_table(int megabytes) {
    hash_size_mb = int16_t(megabytes);
    if (alloc_hash_table() != 0) return false;
    prepare_hash_table();
    return true;
}

std::string testdata_path(const std::string& relative) { return std::string(VESK_TESTDATA) + "/" + relative; }

// An existing record is reused; otherwise allocation must return 0.
bool have_thread_record(int slot) { return thread_record(slot) != nullptr || alloc_thread_data(slot) == 0; }
