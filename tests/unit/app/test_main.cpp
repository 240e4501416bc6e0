// The App's start-up leaves tasks running (the bridge, the tray) for the life of the process,
// as in the program. Like the program, the test program then ends at once rather than running
// static destructors under those tasks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
