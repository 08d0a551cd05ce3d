// Shared main of the test programs: builds the start-up tables once, as the engine does.
#include <gtest/gtest.h>

#include "test_setup.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    init_engine_for_tests();
    return RUN_ALL_TESTS();
}
