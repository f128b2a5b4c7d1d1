// A thousand track changes on the real player: afterwards the process holds no more threads or
// file descriptors than before, and its resident memory has hardly grown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <fstream>

#include "RealFormRig.h"

namespace {

int Count(const char* directory) {
    return static_cast<int>(
        QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}
int Threads() { return Count("/proc/self/task"); }
int Descriptors() { return Count("/proc/self/fd"); }

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing there; its
// leak check at exit covers the same ground.
constexpr bool MeasureMemory = false;
#else
constexpr bool MeasureMemory = true;
#endif

TEST(Soak, AThousandTrackChangesLeaveNoThreadsDescriptorsOrMemoryBehind) {
    fixtures::TempDir dir;
    RealFormRig rig;
    // Tiny tracks, some of which end by themselves between the presses.
    for (int i = 0; i < 7; ++i) {
        const std::string path = dir.Path("tiny " + std::to_string(i) + ".wav");
        fixtures::WriteToneWavMs(path, 30 + 20 * i, {8000, 1, 16});
        rig.Add(path);
    }
    auto changeTracks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            rig.form.Button6->click();
            QCoreApplication::processEvents();
            if (i % 10 == 0) fixtures::PumpEventsFor(5);
            if (!rig.errors->Shown.empty()) return;
        }
    };
    // Both measurements are taken in the same state: the track stopped, the player at rest.
    auto stopAndSettle = [&] {
        rig.form.Button5->click();
        fixtures::PumpEventsFor(300);
    };
    changeTracks(60);  // warm-up: the pipeline, its threads and caches are made once
    stopAndSettle();
    const int threads = Threads(), descriptors = Descriptors();
    const int64_t resident = ResidentBytes();

    changeTracks(1000);
    ASSERT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
    stopAndSettle();
    // GLib keeps idle pool threads for up to 15 s before they end: wait for them, bounded.
    fixtures::WaitUntil([&] { return Threads() <= threads && Descriptors() <= descriptors; }, 20000,
                        "threads and descriptors to come back");
    const int64_t grown = ResidentBytes() - resident;
    std::printf("[ measured ] threads %d -> %d, descriptors %d -> %d, resident %+.2f MB\n", threads,
                Threads(), descriptors, Descriptors(), grown / 1048576.0);
    EXPECT_LE(Threads(), threads);
    EXPECT_LE(Descriptors(), descriptors);
    if (MeasureMemory) {
        EXPECT_LE(grown, 5 << 20) << "resident memory grew by " << grown << " bytes";
    }
}

}  // namespace
