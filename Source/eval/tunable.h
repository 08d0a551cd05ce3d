// Evaluation parameters by name: each record points at one 16-bit word of param_block and
// keeps the tuning driver's working value. Built the first time a tuning tool runs.
#pragma once
#include <cstdint>

struct TunableParam {
    char name[24];
    int16_t* value_ptr;      // the word in param_block
    double value;            // the driver's working value
    double prev_gradient;    // the gradient of the previous pass (momentum)
    int16_t tune;            // 1: the driver tunes it
};

constexpr int TUNABLE_TABLE_SIZE = 256;
constexpr int TUNABLE_COUNT = 129;

extern TunableParam param_table[TUNABLE_TABLE_SIZE];
extern int32_t param_count;
extern int32_t params_registered;

// Appends the 129 records in their fixed order. The callers run it only while
// params_registered is 0 or less.
void register_parameters();
// Appends one record (name cut to 23 characters); value := the word, gradient and flag 0.
void register_parameter(const char* name, int16_t* word);
// Flags the first record of that name for the driver; an unknown name changes nothing.
void mark_tunable(const char* name);
// The first record of that name, or null.
TunableParam* find_parameter(const char* name);
