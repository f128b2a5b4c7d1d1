#include "WorkClock.h"

#include <dirent.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace fixtures {
namespace {

long long Now(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The second field of a thread's schedstat: nanoseconds it has spent runnable, waiting for a CPU.
std::map<int, long long> WaitedPerThread() {
    std::map<int, long long> waited;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return waited;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + task->d_name + "/schedstat");
        long long ran = 0, wait = 0;
        if (stat >> ran >> wait) waited[std::atoi(task->d_name)] = wait;
    }
    closedir(tasks);
    return waited;
}

// Steal, in /proc/stat's eighth column, summed over the CPUs the process may run on.
long long StolenNs() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    std::ifstream stat("/proc/stat");
    long long ticks = 0;
    for (std::string line; std::getline(stat, line);) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] == ' ') continue;
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        long long value = 0, steal = 0;
        fields >> cpu;
        for (int i = 0; i < 8 && fields >> value; ++i) steal = value;
        if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed)) ticks += steal;
    }
    return ticks * (1'000'000'000LL / sysconf(_SC_CLK_TCK));
}

}  // namespace

// The clocks are read inside the machine's readings, so that reading /proc is not timed.
WorkClock::WorkClock() {
    start_.waitedNs = WaitedPerThread();
    start_.stolenNs = StolenNs();
    start_.cpuNs = Now(CLOCK_THREAD_CPUTIME_ID);
    start_.wallNs = Now(CLOCK_MONOTONIC);
}

WorkTime WorkClock::Elapsed() const {
    Reading now;
    now.wallNs = Now(CLOCK_MONOTONIC);
    now.cpuNs = Now(CLOCK_THREAD_CPUTIME_ID);
    now.waitedNs = WaitedPerThread();
    now.stolenNs = StolenNs();
    WorkTime time;
    time.wallMs = double(now.wallNs - start_.wallNs) / 1e6;
    time.cpuMs = double(now.cpuNs - start_.cpuNs) / 1e6;
    if (now.waitedNs.empty()) {
        time.heldMs = time.wallMs;
        return time;
    }
    long long heldNs = now.stolenNs - start_.stolenNs;
    for (const auto& [thread, waited] : now.waitedNs) {
        // A thread that started since (or whose id was taken again) waited all of it since.
        const auto before = start_.waitedNs.find(thread);
        heldNs += before != start_.waitedNs.end() && before->second <= waited
                      ? waited - before->second
                      : waited;
    }
    time.heldMs = double(heldNs) / 1e6;
    return time;
}

std::ostream& operator<<(std::ostream& out, const WorkTime& time) {
    return out << int(time.wallMs) << " ms (" << int(time.heldMs) << " waiting for a CPU, "
               << int(time.cpuMs) << " of CPU)";
}

}  // namespace fixtures
