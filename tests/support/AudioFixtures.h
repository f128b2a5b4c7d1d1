#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Audio files that tests write for themselves: WAVs in pure C++, MP3s through Debian's `lame` and
// `ffmpeg`, other formats through the tools that RunTool runs.
namespace fixtures {

// How long the tests' players wait for an Open (GstMediaPlayer::SetOpenWaitMs): for every file.
inline constexpr int EveryOpenWaitMs = 120000;

struct WavFormat {
    int rate = 44100;
    int channels = 1;
    int bitsPerSample = 16;  // 8, 16 or 32
};

// A WAV of `frames` sample frames holding a sine tone of `frequencyHz` in every channel.
void WriteToneWav(const std::string& path, int64_t frames, double frequencyHz = 440.0,
                  WavFormat format = {});
// A WAV of `durationMs` milliseconds of that tone.
void WriteToneWavMs(const std::string& path, int32_t durationMs, WavFormat format = {});
// A mono 16-bit WAV at 44.1 kHz of `durationMs` whose every sample holds the
// millisecond it sounds at (plus `firstCode`, to tell tracks apart), so that a sink can tell where
// in the track its sound comes from. Codes must fit 16 bits (up to 32767).
void WriteTimeCodeWav(const std::string& path, int32_t durationMs, int16_t firstCode = 0);
// A mono 16-bit WAV with exactly these samples.
void WriteSamplesWav(const std::string& path, const std::vector<int16_t>& samples, int rate);

enum class Mp3Rate { Constant, Variable };
enum class Mp3Header { XingLame, None };
// Encodes `wavPath` with the lame encoder (128 kbit/s CBR, or VBR quality 4); without the
// Xing/LAME header when asked (lame -t); `extraArgs` go to lame as they are. Fails the current
// test when lame fails.
void EncodeMp3(const std::string& wavPath, const std::string& mp3Path, Mp3Rate rate,
               Mp3Header header, const QStringList& extraArgs = {});

// Runs a tool that makes test audio (sox, an encoder); fails the current test when it fails.
void RunTool(const QString& program, const QStringList& args);
// Encodes `wavPath` with ffmpeg's libmp3lame (128 kbit/s CBR, or VBR quality 4) into `channels`
// channels: LAME's Info tag, with ffmpeg's own encoder string ("Lavc..."). Fails the current test
// when ffmpeg fails.
void EncodeMp3WithFfmpeg(const std::string& wavPath, const std::string& mp3Path, Mp3Rate rate,
                         int channels = 1);

// Writes `bytes` as the whole content of `path`.
void WriteBytes(const std::string& path, const std::string& bytes);

// A fresh directory for one test, removed with it, in `parent` (the system's temporary folder
// unless given). Paths are file-system bytes.
class TempDir {
  public:
    explicit TempDir(const QString& parent = QDir::tempPath());
    std::string Path(const std::string& name) const;

  private:
    QTemporaryDir dir_;
};

// Pumps the Qt event loop until `done` holds, failing the test with `what` after `timeoutMs`.
// Returns whether `done` held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, const std::string& what);
// Pumps the Qt event loop for `ms` milliseconds in which this process ran: a hold-up of the
// process (a loaded machine) lengthens the wait, by up to ten seconds, instead of shortening what
// could happen in it, so that a check that nothing happens meanwhile cannot pass unseen. The time
// is the system's monotonic clock, which the test sink and the window's timers run on too.
void PumpEventsFor(int ms);
// The CPU time in ms that this thread spends running `work`: a busy machine does not stretch it,
// so a bound on it holds on correct code under load.
int64_t ThreadCpuMsOf(const std::function<void()>& work);
// Runs `start`, which sets a position going and returns where it starts from, then pumps the
// event loop until `position` stands `byMs` past that (at most five seconds). Passes when it got
// there as fast as real time, within `toleranceMs`. Each reading is taken between two readings of
// the clock, so a stall of the test's thread cannot fail it.
::testing::AssertionResult FollowsRealTime(const std::function<int32_t()>& start,
                                           const std::function<int32_t()>& position, int32_t byMs,
                                           int toleranceMs);

}  // namespace fixtures
