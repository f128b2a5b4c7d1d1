#include "playback/gst/NextTrack.h"

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <optional>

#include "playback/LocalFile.h"
#include "playback/gst/FileReader.h"
#include "playback/gst/GstSupport.h"
#include "playback/gst/LeadingTags.h"
#include "playback/gst/LengthLimits.h"
#include "playback/gst/Mp3Duration.h"
#include "playback/gst/WavDuration.h"
#include "playlist/FileNamePart.h"

namespace {

// Anything that is not a regular file (a FIFO blocks GStreamer's open for good, a directory or
// device makes no sense to play) is refused here; a missing file is left to GStreamer's text.
void RefuseNonRegularFile(const std::string& path) {
    const FileKind kind = KindOfFile(path);
    if (kind == FileKind::None || kind == FileKind::Regular) return;
    const char* what = kind == FileKind::Folder   ? "a folder"
                       : kind == FileKind::Pipe   ? "a pipe"
                       : kind == FileKind::Socket ? "a socket"
                       : kind == FileKind::Device ? "a device"
                                                  : "not a regular file";
    throw EMCIDeviceError(
        std::string("Cannot play this item: it is ") + what + ", not an audio file.", path);
}

// Tags at the front of the file that would hold the decoder's preroll, and Open with it, for
// longer than a person should wait (see LeadingTags) are refused before it reads them.
void RefuseTagsTooLargeToRead(FileReader& file, const std::string& path) {
    file.ReadScattered(true);
    const std::string tooMuch = TooMuchToRead(ReadLeadingTags(file));
    if (!tooMuch.empty()) throw EMCIDeviceError(tooMuch, path);
}

int32_t LengthMs(const TrackDecoder& decoder, FileReader& file) {
    // MPEG audio without a Xing/LAME header has no duration yet, and the parser's later guess
    // from the first frames' bitrate can be far off: count the frames instead.
    std::optional<int32_t> lengthMs = decoder.DurationMs();
    if (!lengthMs) lengthMs = Mp3DurationMs(file).value_or(0);
    if (const std::optional<int32_t> counted = WavFactDurationMs(file)) lengthMs = counted;
    return *lengthMs;
}

// What the sound server lists the stream as while the track plays: its title, else its file name
// as the playlist shows it.
std::string TrackName(const TrackTags& tags, const std::string& path) {
    if (!tags.title.empty()) return tags.title;
    return FileNamePart(QFile::decodeName(QByteArray::fromStdString(path))).toStdString();
}

}  // namespace

OpenedTrack OpenTrack(const std::string& path, AudioOutput& output) {
    RefuseNonRegularFile(path);
    // One open for every reader of ours, so that a slow disk is asked for each block once.
    FileReader file(path);
    RefuseTagsTooLargeToRead(file, path);
    OpenedTrack track;
    track.path = path;
    // An MP3 whose encoder's delay and padding GStreamer leaves in: the decoder drops them, and
    // the length is what remains.
    const std::optional<Mp3Trim> trim = Mp3TrimOf(file);
    track.decoder = std::make_unique<TrackDecoder>(
        FileUri(path), output,
        trim ? Padding{trim->startSamples, trim->endSamples, trim->sampleRate} : Padding{});
    track.lengthMs = trim ? SaturatingMs(uint64_t(trim->playedSamples), uint64_t(trim->sampleRate))
                          : LengthMs(*track.decoder, file);
    track.streamName = TrackName(track.decoder->Tags(), path);
    return track;
}

NextTrack::NextTrack(AudioOutput& output) : output_(output) {}

NextTrack::~NextTrack() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void NextTrack::SetFile(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (path == file_) return;
        file_ = path;
        ++plan_;
        if (!path.empty() && !worker_.joinable()) worker_ = std::thread([this] { Work(); });
    }
    wake_.notify_all();
}

std::unique_ptr<PreparedTrack> NextTrack::Take(const std::string& path) {
    std::unique_ptr<PreparedTrack> taken;
    {
        std::lock_guard lock(mutex_);
        file_.clear();
        ++plan_;
        if (prepared_ && prepared_->track.path == path) taken = std::move(prepared_);
        // The file told next follows the track opened now: it is prepared once that one is
        // written, which a joined track may be already. Another file prepared goes (a joined one
        // stays for Drop, which silences it).
        if (!taken || !taken->joinedAt || writtenTrack_ != taken->joinedAt->track)
            writtenTrack_ = 0;
    }
    wake_.notify_all();
    return taken;
}

std::unique_ptr<PreparedTrack> NextTrack::Drop() {
    std::unique_ptr<PreparedTrack> dropped;
    {
        std::lock_guard lock(mutex_);
        writtenTrack_ = 0;
        ++plan_;
        dropped = std::move(prepared_);
    }
    wake_.notify_all();
    return dropped;
}

void NextTrack::TrackWritten(uint64_t track) {
    {
        std::lock_guard lock(mutex_);
        writtenTrack_ = track;
    }
    wake_.notify_all();
}

bool NextTrack::HasWorkLocked() const {
    if (prepared_) return !prepared_->joinedAt && prepared_->plan != plan_;
    return writtenTrack_ != 0 && !file_.empty() && !preparing_ &&
           (writtenTrack_ != triedTrack_ || plan_ != triedPlan_);
}

void NextTrack::DestroyUnlocked(std::unique_lock<std::mutex>& lock,
                                std::unique_ptr<PreparedTrack> track) {
    lock.unlock();
    track.reset();
    lock.lock();
}

void NextTrack::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || HasWorkLocked(); });
        if (quit_) return;
        // Opened for a plan that has changed since: it goes before anything else is opened.
        if (prepared_) {
            DestroyUnlocked(lock, std::move(prepared_));
            continue;
        }
        const std::string path = file_;
        const uint64_t track = writtenTrack_, plan = plan_;
        triedTrack_ = track;
        triedPlan_ = plan;
        preparing_ = true;
        lock.unlock();
        auto opened = std::make_unique<PreparedTrack>();
        opened->after = track;
        opened->plan = plan;
        try {
            opened->track = OpenTrack(path, output_);
        } catch (const EMCIDeviceError& error) {
            // The window's Next opens it again at the end and shows why it cannot be played.
            gstsupport::LogFailure(path.c_str(), error);
            opened.reset();
        }
        lock.lock();
        preparing_ = false;
        if (!opened || plan != plan_) {
            DestroyUnlocked(lock, std::move(opened));
            continue;
        }
        prepared_ = std::move(opened);
        JoinWhenDue(lock);
    }
}

// Sleeps until the last sample of the track before is JoinLead away, then joins the prepared
// track behind it, unless it was taken or the plan changed first.
void NextTrack::JoinWhenDue(std::unique_lock<std::mutex>& lock) {
    while (!quit_ && prepared_ && !prepared_->joinedAt && prepared_->plan == plan_) {
        const GstClockTime left = output_.TimeLeftOf(prepared_->after);
        // The output no longer holds the track before: there is nothing to join to.
        if (!GST_CLOCK_TIME_IS_VALID(left)) return;
        if (left <= JoinLead) {
            // Refused when the last sample is too close already: the window's Next then starts it.
            prepared_->joinedAt = output_.JoinAfter(prepared_->after, prepared_->track.streamName);
            if (prepared_->joinedAt) prepared_->track.decoder->Run();
            return;
        }
        wake_.wait_for(lock, std::chrono::nanoseconds(left - JoinLead));
    }
}
