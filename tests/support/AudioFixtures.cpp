/*
 * Makes audio files for tests and keeps the Qt event loop turning while they wait. The WAV
 * functions all end in one writer that puts out the header and then asks a callback for each
 * frame; MP3s come from outside programs run on a WAV that must already be written. A fatal check
 * in a helper returns from that helper alone, so the calling test runs on unless it looks for the
 * failure itself. The waiting functions process events on the calling thread, so timers and
 * handlers can run between two looks at a condition.
 */
#include "AudioFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>

namespace fixtures {
namespace {

// Sends the low byte first, whatever the machine's byte order: 0x1234 in two bytes goes out as 34
// 12. Higher bytes are dropped, which leaves a negative sample in two's complement at its own
// width.
void PutLe(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes the canonical 44-byte PCM header, then hands each sample frame to `frame`.
void WriteWav(const std::string& path, int64_t frames, WavFormat format,
              const std::function<void(std::ofstream&, int64_t)>& frame) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << path;
    // One frame across all channels. 8000 mono 16-bit frames give a blockAlign of 2 and 16000 data
    // bytes, so the RIFF size is 16036 and the file 16044 bytes long. The data size has to fit 32
    // bits.
    const uint32_t blockAlign = format.channels * format.bitsPerSample / 8;
    const uint32_t dataBytes = static_cast<uint32_t>(frames * blockAlign);
    out.write("RIFF", 4);
    PutLe(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, format.channels, 2);
    PutLe(out, format.rate, 4);
    PutLe(out, format.rate * blockAlign, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, format.bitsPerSample, 2);
    out.write("data", 4);
    PutLe(out, dataBytes, 4);
    for (int64_t i = 0; i < frames; ++i) frame(out, i);
}

}  // namespace

void WriteToneWav(const std::string& path, int64_t frames, double frequencyHz, WavFormat format) {
    const int bytes = format.bitsPerSample / 8;
    WriteWav(path, frames, format, [&](std::ofstream& out, int64_t i) {
        // Half of full scale: a peak of 0.5 becomes 16384 in 16 bits, and 192 in 8 bits, where
        // silence is 128. The 1LL below keeps the shift by 31 for 32-bit samples within range.
        const double value = 0.5 * std::sin(2 * M_PI * frequencyHz * double(i) / format.rate);
        uint32_t sample = 0;
        if (bytes == 1)
            sample = static_cast<uint32_t>(128 + std::lround(value * 127));  // 8-bit is unsigned
        else
            sample = static_cast<uint32_t>(std::lround(value * ((1LL << (bytes * 8 - 1)) - 1)));
        for (int c = 0; c < format.channels; ++c) PutLe(out, sample, bytes);
    });
}

void WriteToneWavMs(const std::string& path, int32_t durationMs, WavFormat format) {
    // Widened before multiplying: 60000 ms at 44100 Hz is 2646000000, too much for a 32-bit int.
    WriteToneWav(path, int64_t(durationMs) * format.rate / 1000, 440.0, format);
}

void WriteTimeCodeWav(const std::string& path, int32_t durationMs, int16_t firstCode) {
    constexpr int Rate = 44100;
    std::vector<int16_t> samples(size_t(int64_t(durationMs) * Rate / 1000));
    // Adding Rate / 2 rounds to the nearest millisecond: sample 22 still gets code 0, sample 23
    // gets 1. The last samples round up to durationMs itself, so firstCode + durationMs is the
    // highest code and must fit.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(firstCode + (int64_t(i) * 1000 + Rate / 2) / Rate);
    WriteSamplesWav(path, samples, Rate);
}

void WriteSamplesWav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
    WriteWav(path, static_cast<int64_t>(samples.size()), WavFormat{rate, 1, 16},
             [&](std::ofstream& out, int64_t i) {
                 PutLe(out, static_cast<uint16_t>(samples[size_t(i)]), 2);
             });
}

void EncodeMp3(const std::string& wavPath, const std::string& mp3Path, Mp3Rate rate,
               Mp3Header header, const QStringList& extraArgs) {
    QStringList args{"--quiet"};
    args << (rate == Mp3Rate::Constant ? QStringList{"-b", "128"} : QStringList{"-V", "4"});
    if (header == Mp3Header::None) args << "-t";
    args << extraArgs;
    args << QFile::decodeName(wavPath.c_str()) << QFile::decodeName(mp3Path.c_str());
    QProcess lame;
    lame.start("lame", args);
    // Also false when lame could not be started, hence the errorString in the message.
    ASSERT_TRUE(lame.waitForFinished(20000))
        << "lame did not finish: " << lame.errorString().toStdString();
    ASSERT_EQ(lame.exitCode(), 0) << lame.readAllStandardError().toStdString();
}

void RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    ASSERT_TRUE(process.waitForFinished(30000))
        << program.toStdString() << " did not finish: " << process.errorString().toStdString();
    // Checked before the exit code, which means nothing after a crash.
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString() << " crashed";
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << " " << args.join(' ').toStdString() << ":\n"
        << process.readAllStandardError().toStdString();
}

void EncodeMp3WithFfmpeg(const std::string& wavPath, const std::string& mp3Path, Mp3Rate rate,
                         int channels) {
    // With -y an existing output is replaced without a question, and -nostdin keeps ffmpeg off the
    // test's input. Options placed after -i and before the output name apply to the output.
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    args << "-i" << QFile::decodeName(wavPath.c_str()) << "-c:a"
         << "libmp3lame";
    args << (rate == Mp3Rate::Constant ? QStringList{"-b:a", "128k"} : QStringList{"-q:a", "4"});
    args << "-ac" << QString::number(channels) << QFile::decodeName(mp3Path.c_str());
    RunTool("ffmpeg", args);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Truncates an existing file in place instead of replacing it, so a reader that has it open
    // meets the new bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << path;
    out << bytes;
}

TempDir::TempDir(const QString& parent) : dir_(parent + "/svirac-test-XXXXXX") {
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(dir_.isValid()) << "cannot create a temporary directory";
}

std::string TempDir::Path(const std::string& name) const {
    return QFile::encodeName(dir_.path()).toStdString() + "/" + name;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs, const std::string& what) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds without
    // handling any event.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            ADD_FAILURE() << "gave up after " << timeoutMs << " ms waiting for " << what;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void PumpEventsFor(int ms) {
    // A turn of the loop takes a few milliseconds; a longer gap between two is a hold-up, of
    // which only a turn's worth counts.
    constexpr qint64 TurnMs = 10;
    QElapsedTimer timer;
    timer.start();
    qint64 ran = 0, last = 0;
    // Each turn adds at most 10 ms to `ran`: a 500 ms stall counts as 10, and 1500 ms need at
    // least 150 turns. The second condition ends the wait on a machine that hardly runs.
    while (ran < ms && timer.elapsed() < ms + 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        const qint64 now = timer.elapsed();
        ran += std::min(now - last, TurnMs);
        last = now;
    }
}

int64_t ThreadCpuMsOf(const std::function<void()>& work) {
    const auto cpuNs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    const int64_t before = cpuNs();
    work();
    return (cpuNs() - before) / 1000000;
}

::testing::AssertionResult FollowsRealTime(const std::function<int32_t()>& start,
                                           const std::function<int32_t()>& position, int32_t byMs,
                                           int toleranceMs) {
    QElapsedTimer clock;
    clock.start();
    const int32_t from = start();
    const qint64 started = clock.elapsed();  // it started from `from` within [0, started]
    int32_t now = from;
    qint64 before = 0, after = 0;  // `now` was read within [before, after]
    const auto moved = [&] {
        // The order matters: the clock readings must enclose the position reading, since the check
        // after the loop uses these last values as its bounds.
        before = clock.elapsed();
        now = position();
        after = clock.elapsed();
        return now >= from + byMs;
    };
    while (!moved()) {
        if (after > 5000) {
            return ::testing::AssertionFailure()
                   << "the position stood at " << now << " ms " << after
                   << " ms after it started from " << from << " ms";
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // Example: start() returns 0 at 20 ms, and 1000 is read between 1005 and 1008 ms. Real time is
    // then 985 to 1008 ms, and a tolerance of 100 accepts moves from 885 to 1108 ms.
    const qint64 shortest = before - started, longest = after;
    if (now - from < shortest - toleranceMs || now - from > longest + toleranceMs) {
        return ::testing::AssertionFailure()
               << "the position moved from " << from << " ms to " << now << " ms in " << shortest
               << " to " << longest << " ms of real time (tolerance " << toleranceMs << " ms)";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace fixtures
