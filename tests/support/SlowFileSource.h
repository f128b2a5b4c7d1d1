#pragma once

#include <string>

// "sviracslowfile": a source for file:// URIs that GStreamer prefers to its own while it is in
// use, and that reads a chosen file as a slow or hung disk would: each read waits, or waits until
// released. Other files read as usual. It acts on every decoder of the process.
namespace fixtures {

// Whether file:// URIs are read through the source (registering it first, and initialising
// GStreamer); off again, GStreamer's own file source reads them.
void UseSlowFileSource(bool used);
// Reads of files whose path ends with `suffix` (empty: none) wait `delayMs` each, and while
// reads are held, until they are released.
void SlowReadsOf(const std::string& suffix, int delayMs);
void HoldReads(bool held);
// How many reads of such a file have started so far.
int SlowReadsStarted();

}  // namespace fixtures
