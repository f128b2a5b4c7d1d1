// Open of long MP3 files without a length header, where the player works out the length itself
// by walking the frames: a 10-hour constant-rate file (576 MB), and 10 seconds of MP3 followed
// by a 300 MB hole (a sparse file), by 300 MB of zeros written out, by 100 MB of tag footers
// (Lyrics3 v2 or ID3v2.4, the smallest each can be) or by 100 MB of 0xFF bytes. Cold: the file's
// pages are dropped from the page cache before each Open (posix_fadvise DONTNEED after the file was
// synced); warm: it was just read. The frame walk is timed alone too. Prints one
// "ROW|figure|value|reference|target" line per figure for bench.py; it passes or fails nothing.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "playback/gst/GstMediaPlayer.h"
#include "playback/gst/Mp3Duration.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 7;

// Silent MPEG-1 layer III frames at 44.1 kHz, 128 kbit/s, mono, padded as an encoder pads them:
// 417.96 bytes each on average, 1152 samples (26.1 ms).
std::string Frames(int64_t first, int64_t count) {
    std::string out;
    for (int64_t i = first; i < first + count; ++i) {
        const int64_t bytes = (i + 1) * 144 * 128000 / 44100 - i * 144 * 128000 / 44100;
        out += std::string{'\xFF', '\xFB', char(bytes == 418 ? 0x92 : 0x90), '\xC4'};
        out += std::string(size_t(bytes) - 4, '\0');
    }
    return out;
}
int64_t FramesMs(int64_t count) { return count * 1152 * 1000 / 44100; }

// Writes `frames` frames, then `afterBytes` of `after` repeated (whole copies), or of hole when
// `after` is empty, and syncs the file so that its pages can be dropped.
bool WriteMp3(const std::string& path, int64_t frames, off_t afterBytes,
              const std::string& after = {}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (int64_t done = 0; ok && done < frames; done += 10000) {
        const std::string chunk = Frames(done, std::min<int64_t>(10000, frames - done));
        ok = ::write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size());
    }
    if (after.empty()) {
        if (ok && afterBytes > 0) ok = ::ftruncate(fd, ::lseek(fd, 0, SEEK_END) + afterBytes) == 0;
    } else {
        std::string chunk;
        while (chunk.size() + after.size() <= (1 << 20)) chunk += after;
        for (off_t left = afterBytes / off_t(after.size()) * off_t(after.size()); ok && left > 0;) {
            const size_t count = size_t(std::min<off_t>(off_t(chunk.size()), left));
            ok = ::write(fd, chunk.data(), count) == ssize_t(count);
            left -= off_t(count);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void DropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct Timing {
    double median, min, max;
};
Timing Time(bool cold, const std::string& path, const std::function<void()>& action) {
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        if (cold) DropFromCache(path);
        const auto start = Clock::now();
        action();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void Row(const std::string& figure, Timing t, const std::string& reference,
         const std::string& target) {
    std::printf("ROW|%s|%.2f ms (%.2f-%.2f)|%s|%s\n", figure.c_str(), t.median, t.min, t.max,
                reference.c_str(), target.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int64_t tenHoursFrames = 10LL * 3600 * 44100 / 1152;
    const int64_t tenSecondsFrames = 10LL * 44100 / 1152;
    const std::string tenHours = dir.filePath("ten-hours.mp3").toStdString();
    const std::string holed = dir.filePath("then-a-hole.mp3").toStdString();
    const std::string zeroed = dir.filePath("then-zeros.mp3").toStdString();
    const std::string short3 = dir.filePath("three-minutes.mp3").toStdString();
    const std::string lyrics = dir.filePath("then-lyrics3-footers.mp3").toStdString();
    const std::string id3 = dir.filePath("then-id3v2.4-footers.mp3").toStdString();
    const std::string syncs = dir.filePath("then-ff-bytes.mp3").toStdString();
    // The smallest tags that the walk steps back over: a Lyrics3 v2 block of size 0 (15 bytes),
    // and an ID3v2.4 tag with no frames (its header and footer, 20 bytes).
    const std::string lyricsFooter = "000000LYRICS200";
    const std::string id3Footer = std::string(10, 'x') + std::string("3DI\x04\0\x10\0\0\0\0", 10);
    std::fprintf(stderr,
                 "Writing a 10-hour MP3 (576 MB) and 10 s MP3s followed by 300 MB of hole "
                 "or zeros and by 100 MB of footers or 0xFF bytes...\n");
    if (!WriteMp3(tenHours, tenHoursFrames, 0) ||
        !WriteMp3(holed, tenSecondsFrames, off_t(300) << 20) ||
        !WriteMp3(zeroed, tenSecondsFrames, off_t(300) << 20, std::string(1, '\0')) ||
        !WriteMp3(lyrics, tenSecondsFrames, off_t(100) << 20, lyricsFooter) ||
        !WriteMp3(id3, tenSecondsFrames, off_t(100) << 20, id3Footer) ||
        !WriteMp3(syncs, tenSecondsFrames, off_t(100) << 20, std::string(1, '\xFF')) ||
        !WriteMp3(short3, 180LL * 44100 / 1152, 0)) {
        std::fprintf(stderr, "cannot write the files into %s\n", qPrintable(dir.path()));
        return 1;
    }
    GstMediaPlayer player("fakesink");
    struct Case {
        const char* name;
        std::string path;
        int64_t lengthMs;
        const char* target;
    } cases[] = {
        {"10-hour CBR MP3 without a length header", tenHours, FramesMs(tenHoursFrames), "< 15 ms"},
        {"10 s MP3 followed by a 300 MB hole", holed, FramesMs(tenSecondsFrames), "< 50 ms"},
        {"10 s MP3 followed by 300 MB of zeros written out", zeroed, FramesMs(tenSecondsFrames),
         "-"},
        {"10 s MP3 followed by 100 MB of Lyrics3 v2 footers", lyrics, FramesMs(tenSecondsFrames),
         "< 200 ms"},
        {"10 s MP3 followed by 100 MB of ID3v2.4 footers", id3, FramesMs(tenSecondsFrames),
         "< 200 ms"},
        {"10 s MP3 followed by 100 MB of 0xFF bytes", syncs, FramesMs(tenSecondsFrames),
         "< 200 ms"},
        {"3-minute CBR MP3 (walked whole)", short3, FramesMs(180LL * 44100 / 1152), "reference"},
    };
    for (const Case& c : cases) {
        player.FileName = c.path;
        player.Open();  // the first Open also starts GStreamer and the output
        const std::string lengths = "length " + std::to_string(player.GetLength()) + " ms, made " +
                                    std::to_string(c.lengthMs) + " ms";
        const std::optional<int32_t> walked = Mp3DurationMs(c.path);
        const std::string walk = "walk alone: " + std::to_string(walked.value_or(-1)) + " ms";
        for (bool cold : {true, false}) {
            const std::string cache = cold ? ", cold cache" : ", warm cache";
            Row(std::string("Open, ") + c.name + cache, Time(cold, c.path, [&] { player.Open(); }),
                lengths, c.target);
            Row(std::string("Frame walk alone, ") + c.name + cache,
                Time(cold, c.path, [&] { Mp3DurationMs(c.path); }), walk, "-");
        }
    }
    return 0;
}
