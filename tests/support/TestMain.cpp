#include "MainQueue.h"

#include <gtest/gtest.h>

// Shared entry point: the test thread is the main thread of the main queue.
int main(int argc, char** argv) {
    MainQueue::claimCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
