#include "playback/gst/NextTrack.h"

#include <QByteArray>
#include <QFile>
#include <optional>

#include "playback/LocalFile.h"
#include "playback/gst/FileReader.h"
#include "playback/gst/GstSupport.h"
#include "playback/gst/LeadingTags.h"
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
void RefuseTagsTooLargeToRead(const std::string& path) {
    FileReader file(path);
    file.ReadScattered(true);
    const std::string tooMuch = TooMuchToRead(ReadLeadingTags(file));
    if (!tooMuch.empty()) throw EMCIDeviceError(tooMuch, path);
}

int32_t LengthMs(const TrackDecoder& decoder, const std::string& path) {
    // MPEG audio without a Xing/LAME header has no duration yet, and the parser's later guess
    // from the first frames' bitrate can be far off: count the frames instead.
    std::optional<int32_t> lengthMs = decoder.DurationMs();
    if (!lengthMs) lengthMs = Mp3DurationMs(path).value_or(0);
    if (const std::optional<int32_t> counted = WavFactDurationMs(path)) lengthMs = counted;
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
    RefuseTagsTooLargeToRead(path);
    OpenedTrack track;
    track.path = path;
    track.decoder = std::make_unique<TrackDecoder>(FileUri(path), output);
    track.lengthMs = LengthMs(*track.decoder, path);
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
    std::lock_guard lock(mutex_);
    if (path == file_) return;
    file_ = path;
    ++plan_;
    if (!path.empty() && !worker_.joinable()) worker_ = std::thread([this] { Work(); });
    wake_.notify_all();
}

std::unique_ptr<JoinedTrack> NextTrack::TakeJoined(const std::string& path) {
    std::lock_guard lock(mutex_);
    file_.clear();
    ++plan_;
    // The joined track may have been written to its end already: the file told after this Open
    // joins it then.
    if (joined_ && joined_->track.path == path) return std::move(joined_);
    writtenTrack_ = 0;
    return nullptr;
}

std::unique_ptr<JoinedTrack> NextTrack::Drop() {
    std::lock_guard lock(mutex_);
    writtenTrack_ = 0;
    ++plan_;
    return std::move(joined_);
}

bool NextTrack::HasJoined() {
    std::lock_guard lock(mutex_);
    return joined_ != nullptr;
}

void NextTrack::TrackWritten(uint64_t track) {
    {
        std::lock_guard lock(mutex_);
        writtenTrack_ = track;
    }
    wake_.notify_all();
}

bool NextTrack::HasWorkLocked() const {
    return writtenTrack_ != 0 && !file_.empty() && !joined_ && !preparing_ &&
           (writtenTrack_ != triedTrack_ || plan_ != triedPlan_);
}

void NextTrack::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || HasWorkLocked(); });
        if (quit_) return;
        const std::string path = file_;
        const uint64_t track = writtenTrack_, plan = plan_;
        triedTrack_ = track;
        triedPlan_ = plan;
        preparing_ = true;
        lock.unlock();
        std::optional<OpenedTrack> opened;
        try {
            opened = OpenTrack(path, output_);
        } catch (const EMCIDeviceError& error) {
            // The window's Next opens it again at the end and shows why it cannot be played.
            gstsupport::LogFailure(path.c_str(), error);
        }
        lock.lock();
        preparing_ = false;
        if (opened && plan == plan_) {
            if (const auto placement = output_.JoinAfter(track, opened->streamName)) {
                opened->decoder->Run();
                joined_ =
                    std::make_unique<JoinedTrack>(JoinedTrack{std::move(*opened), *placement});
                file_.clear();  // used up: what follows the joined track is told after its Open
            }
        }
        if (opened) {
            // Not joined: the prerolled decoder goes, without the lock (its pipeline is joined).
            lock.unlock();
            opened.reset();
            lock.lock();
        }
    }
}
