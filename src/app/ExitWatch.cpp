/*
 * Ends the process from a detached timer thread, running no destructors or exit handlers.
 */
#include "app/ExitWatch.h"

#include <chrono>
#include <cstdlib>
#include <thread>

void EndProcessSoon(int exitCode) {
    std::thread([exitCode] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ExitWithinMs));
        std::_Exit(exitCode);
    }).detach();
}
