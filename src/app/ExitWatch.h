#pragma once

// Once the window has closed, the process ends within ExitWithinMs whatever still winds down:
// a worker stuck in a read of a hung disk (a thread in the kernel's uninterruptible wait, which
// nothing can join) must not keep a program the user has left. Nothing is stored, so nothing is
// lost by ending there.
inline constexpr int ExitWithinMs = 500;

// Starts the watch; the process exits with `exitCode` if it is still running ExitWithinMs later.
void EndProcessSoon(int exitCode);
