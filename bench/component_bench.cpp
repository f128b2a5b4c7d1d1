// Measures the GStreamer media player component: Open latency for 3-minute local files, seek
// latency, CPU time per second of playback, and, when a PulseAudio server answers, what happens
// between two tracks when the end notification opens and plays the next one, as the window's Next
// does: the silence between them and how much of the next track's start never reached the output
// (recorded from a null sink's monitor). "default output" is the player with no sink chosen,
// pointed at the null sink through PULSE_SINK. Prints a table; it passes or fails nothing.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The second track opens with a marker: a descending ramp, MarkerTop at sample 0 and MarkerStep
// lower at each sample after, far louder than the first track. The first ramp sample heard tells
// how many samples of the start were lost; the slope is measured too, so that a stream volume
// other than 100% does not skew the answer.
constexpr int MarkerTop = 32000;
constexpr int MarkerStep = 2;
constexpr int MarkerSamples = 7000;  // down to 18000
constexpr int Transitions = 7;

void WriteMarkedTrack(const QString& path, int rate) {
    std::vector<int16_t> samples;
    for (int i = 0; i < MarkerSamples; ++i) samples.push_back(int16_t(MarkerTop - MarkerStep * i));
    const int period = rate / 440;
    for (int i = 0; i < rate * 3 / 10; ++i)
        samples.push_back(int16_t(i % period < period / 2 ? 16383 : -16383));
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    QByteArray wav;
    auto put32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    put32(36 + dataBytes);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(uint32_t(rate));
    put32(uint32_t(rate * 2));
    put16(2);
    put16(16);
    wav.append("data");
    put32(dataBytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), int(dataBytes));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(wav);
}

// How much of the second track's start is missing from the recording, in ms; the whole marker
// length when none of it was heard. The marker is the first place where the signal falls steadily
// for Span samples, a shape the first track's tone never has.
double MarkerLostMs(const QByteArray& raw, int rate) {
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    const size_t count = size_t(raw.size()) / 2;
    constexpr int Span = 200;
    for (size_t i = 0; i + Span < count; ++i) {
        bool ramp = samples[i] > 8000;
        for (int k = 0; ramp && k < Span; ++k) {
            const int fall = samples[i + k] - samples[i + k + 1];
            ramp = fall > 0 && fall <= 2 * MarkerStep + 1;
        }
        if (!ramp) continue;
        const double slope = double(samples[i] - samples[i + Span]) / Span;
        const double scale = slope / MarkerStep;
        const double lostSamples = (MarkerTop * scale - samples[i]) / slope;
        return std::max(0.0, lostSamples) * 1000.0 / rate;
    }
    return MarkerSamples * 1000.0 / rate;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's default output is measured on the bench's null sink.
    qputenv("PULSE_SINK", "svirac_bench");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath("three-minutes.wav");
    const QString mp3 = dir.filePath("three-minutes.mp3");
    std::fprintf(stderr, "Generating a 3-minute WAV and MP3...\n");
    if (!Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "180", "sine", "440",
                     "vol", "0.5"}) ||
        // Tagged, as music files are: Open reads the tags too.
        !Run("lame", {"--quiet", "-b", "192", "--tt", "Three minutes", "--ta", "Svirac", "--tl",
                      "Bench", wav, mp3})) {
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
        sinks.push_back({"default output", ""});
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
        // A loud tone; its end notification opens and plays the second track, which starts with
        // the marker ramp.
        const QString first = dir.filePath("first.wav"), second = dir.filePath("second.wav");
        Run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", first, "synth", "0.6", "square",
                    "440", "vol", "0.5"});
        WriteMarkedTrack(second, 44100);
        struct Transition {
            const char* sink;
            qint64 from, to;
        };
        std::vector<Transition> transitions;
        QFile monitor(dir.filePath("monitor.raw"));
        for (const SinkChoice& sink :
             {SinkChoice{"default output", ""},
              SinkChoice{"pulsesink (null sink)", "pulsesink device=svirac_bench"}}) {
            GstMediaPlayer player(sink.description);
            for (int run = 0; run < Transitions; ++run) {
                bool secondStarted = false;
                player.OnNotify = [&](NotifyResult result) {
                    if (result != NotifyResult::Successful || secondStarted) return;
                    secondStarted = true;
                    // What the window's Next does once the track has ended.
                    player.FileName = QFile::encodeName(second).toStdString();
                    player.Open();
                    player.GetLength();
                    player.Play();
                };
                player.FileName = QFile::encodeName(first).toStdString();
                player.Open();
                QThread::msleep(200);
                const qint64 from = QFileInfo(monitor).size();
                player.Play();
                PumpFor(1300);
                player.Stop();
                QThread::msleep(200);
                transitions.push_back({sink.label, from, QFileInfo(monitor).size()});
            }
        }
        QThread::msleep(300);
        recorder.terminate();
        recorder.waitForFinished(3000);
        monitor.open(QIODevice::ReadOnly);
        for (const char* sink : {"default output", "pulsesink (null sink)"}) {
            std::vector<double> silences, losses;
            for (const Transition& t : transitions) {
                if (std::string(t.sink) != sink) continue;
                monitor.seek(t.from & ~qint64(1));
                const QByteArray raw = monitor.read(t.to - (t.from & ~qint64(1)));
                silences.push_back(LongestSilenceMs(raw, 44100));
                losses.push_back(MarkerLostMs(raw, 44100));
            }
            Row("Silence between tracks, median of 7", sink, Median(silences), "ms");
            Row("Next track's start lost, median of 7", sink, Median(losses), "ms");
            if (std::getenv("SVIRAC_BENCH_VERBOSE")) {
                for (size_t i = 0; i < silences.size(); ++i)
                    std::printf("    run %zu: silence %.2f ms, start lost %.2f ms\n", i,
                                silences[i], losses[i]);
            }
        }
    }
    if (recorder.state() == QProcess::Running) {
        recorder.terminate();
        recorder.waitForFinished(3000);
    }
    if (!moduleId.trimmed().isEmpty()) Run("pactl", {"unload-module", moduleId.trimmed()});
    return 0;
}
