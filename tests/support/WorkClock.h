#pragma once

#include <map>
#include <ostream>

// Times a stretch of the test's own work and tells how much of it the machine took rather than
// the process: the time the process's threads waited for a CPU (the kernel's run-queue delay,
// /proc/self/task/*/schedstat) and the time the hypervisor kept the CPUs it may run on (steal).
// What is left is the process's own time: it ran, or waited for itself (a sleep, a lock, one of
// its own threads). Several threads may wait at once, so the machine's share is an upper bound,
// less the waits of threads that ended meanwhile, which go with them.
namespace fixtures {

struct WorkTime {
    double wallMs = 0;
    // CPU time of the thread that made the clock, which must be the one that reads it.
    double cpuMs = 0;
    // Waited for a CPU, summed over the threads, and stolen; all of the wall time when the
    // kernel does not tell (then only the CPU time can show the process's own cost).
    double heldMs = 0;
    double OwnMs() const { return wallMs > heldMs ? wallMs - heldMs : 0; }
    // Took longer than `ms` by the process's own doing: in its own time or in CPU time.
    bool OwnOrCpuOver(double ms) const { return OwnMs() > ms || cpuMs > ms; }
};

// "153 ms (10 waiting for a CPU, 6 of CPU)".
std::ostream& operator<<(std::ostream& out, const WorkTime& time);

class WorkClock {
  public:
    WorkClock();  // starts it
    WorkTime Elapsed() const;

  private:
    struct Reading {
        long long wallNs = 0;
        long long cpuNs = 0;
        // Run-queue delay of each thread, by thread id; empty when it cannot be read.
        std::map<int, long long> waitedNs;
        long long stolenNs = 0;
    };
    Reading start_;
};

}  // namespace fixtures
