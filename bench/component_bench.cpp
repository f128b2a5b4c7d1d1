// Measures the GStreamer media player component: Open latency for 3-minute local files, seek
// latency, CPU time per second of playback, and, when a PulseAudio server answers, the silence
// between two tracks when the end notification opens and plays the next one (recorded from a
// null sink's monitor). Prints a table; it passes or fails nothing.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "playback/gst/GstMediaPlayer.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Run(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) return false;
    if (output) *output = process.readAllStandardOutput();
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double MedianMs(int runs, const std::function<void()>& action) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        action();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Median(times);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void Row(const char* what, const char* sink, double value, const char* unit) {
    std::printf("%-34s %-22s %10.2f %s\n", what, sink, value, unit);
}

struct SinkChoice {
    const char* label;
    std::string description;
};

// Longest run of near-silent samples between the first and last loud ones, in ms.
double LongestSilenceMs(const QByteArray& raw, int rate) {
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    const size_t count = size_t(raw.size()) / 2;
    size_t first = 0, last = count;
    while (first < count && std::abs(samples[first]) < 1000) ++first;
    while (last > first && std::abs(samples[last - 1]) < 1000) --last;
    size_t longest = 0, run = 0;
    for (size_t i = first; i < last; ++i) {
        run = std::abs(samples[i]) < 100 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * 1000.0 / rate;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath("three-minutes.wav");
    const QString mp3 = dir.filePath("three-minutes.mp3");
    std::fprintf(stderr, "Generating a 3-minute WAV and MP3...\n");
    if (!Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "180", "sine", "440",
                     "vol", "0.5"}) ||
        !Run("lame", {"--quiet", "-b", "192", wav, mp3})) {
        std::fprintf(stderr, "sox and lame are needed to generate the files\n");
        return 1;
    }
    const std::string wavPath = QFile::encodeName(wav).toStdString();
    const std::string mp3Path = QFile::encodeName(mp3).toStdString();

    const bool pulse = Run("pactl", {"info"});
    QByteArray moduleId;
    QProcess recorder;
    std::vector<SinkChoice> sinks{{"fakesink sync=true", "fakesink sync=true"}};
    if (pulse &&
        Run("pactl", {"load-module", "module-null-sink", "sink_name=svirac_bench"}, &moduleId)) {
        // A null sink with no low-latency client runs at about two seconds of latency; this
        // recorder keeps it short (and records the gap measurement below).
        recorder.start("parecord", {"--device=svirac_bench.monitor", "--latency-msec=10", "--raw",
                                    "--format=s16le", "--rate=44100", "--channels=1",
                                    dir.filePath("monitor.raw")});
        recorder.waitForStarted();
        QThread::msleep(300);
        sinks.push_back({"pulsesink (null sink)", "pulsesink device=svirac_bench"});
    } else {
        std::printf("No PulseAudio server: measuring into a fake sink only.\n");
    }

    std::printf("%-34s %-22s %10s\n", "Measurement", "Sink", "Value");
    for (const SinkChoice& sink : sinks) {
        GstMediaPlayer player(sink.description);
        for (const auto& [label, path] : {std::pair{"Open, 3-min MP3 (median of 20)", mp3Path},
                                          std::pair{"Open, 3-min WAV (median of 20)", wavPath}}) {
            player.FileName = path;
            player.Open();  // the first Open also starts GStreamer and the output
            Row(label, sink.label, MedianMs(20, [&] { player.Open(); }), "ms");
        }
        player.FileName = mp3Path;
        player.Open();
        int step = 0;
        Row("Seek, stopped MP3 (median of 20)", sink.label,
            MedianMs(20, [&] { player.SetPosition((step++ * 7919) % 170000); }), "ms");
        player.Play();
        PumpFor(500);
        Row("Seek while playing MP3 (median 20)", sink.label,
            MedianMs(20,
                     [&] {
                         player.SetPosition((step++ * 7919) % 170000);
                         player.Play();
                     }),
            "ms");
        const double cpuBefore = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        PumpFor(5000);
        Row("CPU per second of MP3 playback", sink.label,
            (CpuSeconds() - cpuBefore) * 1000 / (wall.elapsed() / 1000.0), "ms/s");
        player.Stop();
    }

    if (pulse && recorder.state() != QProcess::Running)
        std::fprintf(stderr, "parecord stopped: %s\n", recorder.readAllStandardError().constData());
    if (pulse && recorder.state() == QProcess::Running) {
        // Two loud tones; the end notification of the first opens and plays the second.
        const QString first = dir.filePath("first.wav"), second = dir.filePath("second.wav");
        Run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", first, "synth", "1", "square",
                    "440", "vol", "0.5"});
        Run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", second, "synth", "1", "square",
                    "440", "vol", "0.5"});
        GstMediaPlayer player("pulsesink device=svirac_bench");
        bool secondStarted = false;
        player.OnNotify = [&](NotifyResult result) {
            if (result != NotifyResult::Successful || secondStarted) return;
            secondStarted = true;
            player.FileName = QFile::encodeName(second).toStdString();
            player.Open();
            player.Play();
        };
        player.FileName = QFile::encodeName(first).toStdString();
        player.Open();
        QFile monitor(dir.filePath("monitor.raw"));
        QThread::msleep(300);
        const qint64 startOffset = QFileInfo(monitor).size();
        player.Play();
        PumpFor(3000);
        QThread::msleep(300);
        recorder.terminate();
        recorder.waitForFinished(3000);
        monitor.open(QIODevice::ReadOnly);
        monitor.seek(startOffset & ~qint64(1));
        const QByteArray raw = monitor.readAll();
        Row("Silence between tracks (Open+Play)", "pulsesink (null sink)",
            LongestSilenceMs(raw, 44100), "ms");
    }
    if (recorder.state() == QProcess::Running) {
        recorder.terminate();
        recorder.waitForFinished(3000);
    }
    if (!moduleId.trimmed().isEmpty()) Run("pactl", {"unload-module", moduleId.trimmed()});
    return 0;
}
