// Threads and teardown: every call comes from the main thread; the output's preparation, each
// open, each move of a decoder that the main thread cannot wait for, and the destruction of each
// decoder that goes run on threads of their own (see Opening below). The player is made of two
// parts, each with its own note: the AudioOutput, one stream to the sound server (prepared once the
// event loop runs: see PrepareOutputAhead; started by Play; its stream closed once nothing has
// played for IdleReleaseMs; shut at once when it breaks, and built again by the next Open or Play),
// and a TrackDecoder per Open, whose streaming thread writes the track into the output. Their
// pipelines' messages reach the main thread through a BusWatch each and are handled in OnMessage's
// one switch; a decoder's watch dies with it, so nothing a replaced track said acts on the next.
// Teardown closes the output's gate before a decoder is destroyed (no streaming thread may be
// held in a write), then takes the decoder and the output to NULL.
//
// Gapless track change: the window tells the player ahead which file follows (SetNextFile). Once
// the playing track is written to its end, seconds before that end is heard, NextTrack opens that
// file on its own thread. The track is reported as ended a little before its last sample is heard
// (EndLead); the window's Next then opens the file, which takes the prepared track over and joins
// it right behind that last sample (TakeOver), and plays it, which goes on from there. Should the
// main thread be held past that, NextTrack joins the track itself, so that it follows the last
// sample all the same. Without a file told ahead, or when it could not be opened in time, the
// window's Open and Play join the file themselves while the tail is still queued. Every other
// command drops what is queued (AudioOutput::Flush), so Stop, Pause, a seek or a new track while
// playing is heard at once; resuming plays on from the paused position.
//
// Opening: the file's reads, the length readers and the decoder's preroll run on a worker thread
// of their own for each Open (OpenFile), so that a slow or hung disk never holds the main thread.
// Open waits for it briefly; past that the track is opening, and the commands meanwhile only say
// what the track does once ready (mode, lastPositionMs), which AdoptOpening then carries out. A
// worker whose open was dropped destroys what it opened itself; the player's destructor waits for
// the workers still running (at the program's exit, see ExitWatch, it need not end).
//
// A file that cannot be read on mid-track (a drive pulled, a share gone), or whose data is
// damaged from some point, ends as a file cut short there does: what was decoded before plays
// out, and the track is reported ended at its last sample (EndWhereItBroke).
//
// A resume starts the sound from the event loop: the press on the position bar while paused
// resumes, jumps and plays in one go, and only the jump's place is ever decoded or heard.

#include "playback/gst/GstMediaPlayer.h"

#include <gst/gst.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "playback/NotifyRequests.h"
#include "playback/gst/AudioOutput.h"
#include "playback/gst/BusWatch.h"
#include "playback/gst/GstSupport.h"
#include "playback/gst/NextTrack.h"
#include "playback/gst/TrackDecoder.h"

namespace {

// How long before its last sample is heard a track that plays to its end is reported ended: the
// window's Next (Open and Play, a few milliseconds, more on a busy machine) and the output's join
// margin must fit in it.
constexpr GstClockTime EndLead = 150 * GST_MSECOND;

// How long the output keeps its stream at the sound server once nothing plays: a pause or stop
// that is taken back within it resumes at once; after it the sound server has nothing of ours to
// serve, and the next Play or Open opens the stream again.
constexpr int IdleReleaseMs = 5000;

std::atomic<int> openWaitMs{MediaPlayer::OpenWaitMs};

// A decoder's error after which what it decoded before is sound: its file cannot be read on, or
// its data is damaged from there. Any other error (a format that cannot be played, a decoder that
// is missing, a flow error of the decoder's own elements) says the player cannot go on with the
// stream, and fails the track.
bool CutsTrackShort(GstMessage* message) {
    g_autoptr(GError) error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    return g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ) ||
           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE) ||
           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX);
}

}  // namespace

struct GstMediaPlayer::Impl {
    Impl(MediaPlayer& player, std::string sinkDescription, std::string applicationName)
        : player(player),
          notify(player),
          output(std::move(sinkDescription), std::move(applicationName)) {
        endTimer.setSingleShot(true);
        endTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&endTimer, &QTimer::timeout, [this] { OnEndTimer(); });
        idleTimer.setSingleShot(true);
        idleTimer.setInterval(IdleReleaseMs);
        QObject::connect(&idleTimer, &QTimer::timeout, [this] { ReleaseIdleOutput(); });
        output.OnTrackWritten = [this](uint64_t track) { next.TrackWritten(track); };
        QMetaObject::invokeMethod(
            &idleTimer, [this] { PrepareOutputAhead(); }, Qt::QueuedConnection);
    }
    ~Impl();

    // The commands.
    void Open(const std::string& path);
    void Play();
    void Pause();
    void Stop();
    void SetPosition(int32_t positionMs);
    int32_t Position();

    void NoteHeardPosition();
    bool IsOpen() const { return mode != PlayerMode::NotReady; }
    void RequireDevice() const;
    void Close();
    void OpenFile(const std::string& path);
    void Adopt(OpenedTrack track);
    // An open, or a move of the open track's decoder, that outlasted OpenWaitMs, shared with its
    // worker. Until it is finished, only the worker touches what it opens or moves.
    struct OpenAside {
        std::string path;
        // -1 for an open; else the place the decoder in `track` moves to.
        int32_t moveToMs = -1;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;  // the worker is done; track or failure holds what it found
        bool dropped = false;   // nobody wants it any more: the worker destroys what it opened
        std::optional<OpenedTrack> track;
        std::optional<EMCIDeviceError> failure;
    };
    void StartOpenWorker(const std::shared_ptr<OpenAside>& aside);
    // Waits for the worker at most OpenWaitMs; false when it is not done by then: the track is
    // left opening on it.
    bool WaitBriefly(const std::shared_ptr<OpenAside>& aside);
    // The worker's end: what it found, or the failure, is kept unless the aside was dropped, and
    // AdoptOpening is called for it.
    void Finish(const std::shared_ptr<OpenAside>& aside, std::optional<OpenedTrack> track,
                std::optional<EMCIDeviceError> failure);
    // Moves the decoder to `positionMs` on a worker: true or false once it has or could not,
    // nothing while it is still moving.
    std::optional<bool> MoveDecoder(int32_t positionMs);
    // Runs `work` on a thread of its own, which the destructor waits for.
    void RunOnWorker(std::function<void()> work);
    // A decoder goes: it writes nothing more, and it is destroyed on a worker, since stopping its
    // pipeline joins its streaming thread, which a hung disk may hold in a read.
    void LetGo(std::unique_ptr<TrackDecoder> gone);
    void LetGo(std::unique_ptr<PreparedTrack> gone);
    void AdoptOpening(const std::shared_ptr<OpenAside>& aside);
    void DropOpening();
    void TakeOver(PreparedTrack prepared);
    void DropNextTrack();
    void PrepareOutputAhead();
    void AwaitPreparedOutput();
    void PrepareOutput();
    void WatchOutput();
    bool OutputReady();
    void ReleaseIdleOutput();
    void OnMessage(GstMessage* message, bool fromOutput);
    bool EndWhereItBroke(GstMessage* message);
    void ArmEndTimer();
    void OnEndTimer();

    // The sound stopping and starting, and the output's recovery: how the sound comes back after
    // a resume, or after the output's stream failed while playing. Its transitions are written
    // beside Silence, and happen only there. An output that broke is shut at once, so that the
    // next start, Play or Open, builds it afresh (PrepareOutput, OutputReady).
    enum class Recovery {
        None,            // nothing pending: playing as started, or not playing
        ResumePending,   // playing, but the sound starts from the event loop (StartPending)
        RestartPending,  // the same after the output's stream failed while playing: the output is
                         // built afresh there, not inside its own bus watch, and the track plays
                         // on from where it was heard
        Restarted,       // playing on an output built afresh after such a failure: a stream that
                         // fails again fails the track, so that a sound server that keeps failing
                         // cannot hold it for good
    };
    void Silence();
    bool StartFrom(int32_t positionMs);
    void StartLater(Recovery pending);
    void StartPending();
    bool StartIsPending() const;
    void OutputFailed();
    void PlaybackFailed();

    MediaPlayer& player;
    NotifyRequests notify;
    AudioOutput output;
    // The track after this one, joined to its end off the main thread.
    NextTrack next{output};
    std::unique_ptr<BusWatch> outputWatch;
    std::unique_ptr<TrackDecoder> decoder;
    std::unique_ptr<BusWatch> decoderWatch;
    QTimer endTimer;
    QTimer idleTimer;
    // The output's preparation while it is under way or not yet awaited (PrepareOutputAhead).
    std::future<void> preparing;
    // The open track while it is still opening; its workers, and the queued calls they make.
    std::shared_ptr<OpenAside> opening;
    std::mutex workersMutex;
    std::condition_variable workersDone;
    int workersRunning = 0;
    QObject workerCalls;

    PlayerMode mode = PlayerMode::NotReady;
    // Where the decoder stands: prerolled at lastPositionMs; writing into the output; or stopped
    // anywhere else (mid-stream, or at its end), so that it has to move before it runs again.
    // Joined: writing into the output behind the track before, from its start (NextTrack); Play
    // takes it from there. BrokenOff: it ran, and stopped where its file broke off (a read error,
    // damaged data); what it wrote plays out, and the track ends there (EndWhereItBroke).
    enum class DecoderAt { Place, Running, Elsewhere, Joined, BrokenOff };
    DecoderAt decoderAt = DecoderAt::Elsewhere;
    int32_t lengthMs = 0;
    int32_t lastPositionMs = 0;
    // What the sound server lists the stream as while the open track plays (TrackName), and the
    // tags read as it opened.
    std::string trackName;
    TrackTags tags;
    // Where the output put the track that plays (or played last).
    AudioOutput::Placement placement;
    Recovery recovery = Recovery::None;
};

GstMediaPlayer::Impl::~Impl() {
    DropOpening();
    {
        std::unique_lock lock(workersMutex);
        workersDone.wait(lock, [this] { return workersRunning == 0; });
    }
    if (preparing.valid()) preparing.wait();
    const std::unique_ptr<PreparedTrack> prepared = next.Drop();
    endTimer.stop();
    idleTimer.stop();
    output.Flush();
    decoderWatch.reset();
    decoder.reset();
    outputWatch.reset();
    output.ShutDown();
}

void GstMediaPlayer::Impl::RequireDevice() const {
    if (!IsOpen()) throw EMCIDeviceError(NoDeviceOpenMessage);
}

void GstMediaPlayer::Impl::Open(const std::string& path) {
    // The file told as the next one, opened ahead while the track before played to its end (and
    // maybe joined behind it already): the track before has nothing left to stop.
    std::unique_ptr<PreparedTrack> prepared =
        mode == PlayerMode::Playing ? nullptr : next.Take(path);
    if (prepared) {
        notify.Open(
            IsOpen(),
            [this] {
                DropOpening();
                endTimer.stop();
                decoderWatch.reset();
                LetGo(std::move(decoder));
                mode = PlayerMode::NotReady;
            },
            [this, &prepared] { TakeOver(std::move(*prepared)); });
        return;
    }
    notify.Open(
        IsOpen(), [this] { Close(); },
        [this, &path] {
            try {
                OpenFile(path);
            } catch (const EMCIDeviceError& error) {
                gstsupport::LogFailure(path.c_str(), error);
                throw;
            }
        });
}

void GstMediaPlayer::Impl::Play() {
    RequireDevice();
    if (opening) {
        mode = PlayerMode::Playing;
        notify.PlayRequested();
        return;
    }
    if (decoderAt == DecoderAt::Joined) {
        // Sounding behind the track before, or about to: the end is awaited as for any start.
        decoderAt = DecoderAt::Running;
        mode = PlayerMode::Playing;
        idleTimer.stop();
        ArmEndTimer();
        notify.PlayRequested();
        return;
    }
    // From the end, the track plays again from its start.
    if (mode != PlayerMode::Playing && lastPositionMs == lengthMs) {
        lastPositionMs = 0;
        decoderAt = DecoderAt::Elsewhere;
    }
    const bool playing =
        OutputReady() && (mode == PlayerMode::Playing || StartFrom(lastPositionMs));
    notify.PlayRequested();
    // No output, or the decoder cannot move to the place: the request fails at once, as a
    // playback error would end it.
    if (!playing) PlaybackFailed();
}

void GstMediaPlayer::Impl::Pause() {
    RequireDevice();
    if (mode == PlayerMode::Playing) {
        if (!opening) Silence();
        mode = PlayerMode::Paused;
        notify.WaitingCommandDone();
    } else if (mode == PlayerMode::Paused) {
        mode = PlayerMode::Playing;
        if (!opening) StartLater(Recovery::ResumePending);
        notify.PlayRequested();
    }
}

void GstMediaPlayer::Impl::Stop() {
    RequireDevice();
    if (!opening) Silence();
    mode = PlayerMode::Stopped;
    notify.WaitingCommandDone();
}

// Only notes the place: the decoder moves there when it plays, so that a place that is never
// played from (Stop then Next) costs nothing.
void GstMediaPlayer::Impl::SetPosition(int32_t positionMs) {
    RequireDevice();
    if (opening) {
        // Clamped to the length once it is known (a decoder that moves knows it already).
        mode = PlayerMode::Stopped;
        lastPositionMs = opening->moveToMs >= 0 ? std::clamp(positionMs, 0, std::max(lengthMs, 0))
                                                : std::max(positionMs, 0);
        notify.WaitingCommandDone();
        return;
    }
    Silence();
    mode = PlayerMode::Stopped;
    const int32_t target = std::clamp(positionMs, 0, std::max(lengthMs, 0));
    if (decoderAt != DecoderAt::Place || target != lastPositionMs) decoderAt = DecoderAt::Elsewhere;
    lastPositionMs = target;
    notify.WaitingCommandDone();
}

int32_t GstMediaPlayer::Impl::Position() {
    NoteHeardPosition();
    return lastPositionMs;
}

// While the track plays, its position is what the output says is heard; otherwise it stays
// where it was left (the length, once the track has played to its end).
void GstMediaPlayer::Impl::NoteHeardPosition() {
    if (mode != PlayerMode::Playing || opening || StartIsPending() || !output.Running()) return;
    const gint64 positionNs = output.HeardPositionNs(placement);
    // Until the end is reached the position stays below the length, so that a poll is never
    // taken for the end; before the first sample is heard it is where playback started.
    const gint64 below = std::max<gint64>(placement.startMs, gint64(lengthMs) - 1);
    lastPositionMs = static_cast<int32_t>(
        std::clamp<gint64>(positionNs / GST_MSECOND, placement.startMs, below));
}

// Leaves no device open. The tail of a track that ended by itself plays on; anything else that
// is still sounding stops.
void GstMediaPlayer::Impl::Close() {
    DropOpening();
    DropNextTrack();
    if (mode == PlayerMode::Playing)
        Silence();
    else
        output.CloseGate();
    endTimer.stop();
    decoderWatch.reset();
    LetGo(std::move(decoder));
    mode = PlayerMode::NotReady;
}

void GstMediaPlayer::Impl::OpenFile(const std::string& path) {
    PrepareOutput();
    auto aside = std::make_shared<OpenAside>();
    aside->path = path;
    StartOpenWorker(aside);
    if (!WaitBriefly(aside)) {
        // Opening: Stopped at 0 as far as the commands go, until AdoptOpening.
        mode = PlayerMode::Stopped;
        decoderAt = DecoderAt::Elsewhere;
        lengthMs = 0;
        lastPositionMs = 0;
        trackName.clear();
        tags = {};
        return;
    }
    if (aside->failure) throw *aside->failure;
    Adopt(std::move(*aside->track));
}

bool GstMediaPlayer::Impl::WaitBriefly(const std::shared_ptr<OpenAside>& aside) {
    std::unique_lock lock(aside->mutex);
    if (aside->done.wait_for(lock, std::chrono::milliseconds(openWaitMs.load()),
                             [&] { return aside->finished; }))
        return true;
    opening = aside;
    return false;
}

void GstMediaPlayer::Impl::Finish(const std::shared_ptr<OpenAside>& aside,
                                  std::optional<OpenedTrack> track,
                                  std::optional<EMCIDeviceError> failure) {
    bool wanted = false;
    {
        std::lock_guard lock(aside->mutex);
        aside->finished = true;
        wanted = !aside->dropped;
        if (wanted) {
            aside->track = std::move(track);
            aside->failure = std::move(failure);
        }
    }
    aside->done.notify_all();
    if (wanted)
        QMetaObject::invokeMethod(
            &workerCalls, [this, aside] { AdoptOpening(aside); }, Qt::QueuedConnection);
}

std::optional<bool> GstMediaPlayer::Impl::MoveDecoder(int32_t positionMs) {
    auto aside = std::make_shared<OpenAside>();
    aside->path = trackName;
    aside->moveToMs = positionMs;
    OpenedTrack moving{trackName, std::move(decoder), lengthMs, trackName};
    RunOnWorker([this, aside, moving = std::make_shared<OpenedTrack>(std::move(moving))] {
        std::optional<EMCIDeviceError> failure;
        if (!moving->decoder->SeekTo(aside->moveToMs))
            failure = EMCIDeviceError("The decoder could not move to the place asked for.");
        Finish(aside, std::move(*moving), std::move(failure));
    });
    if (!WaitBriefly(aside)) return std::nullopt;
    decoder = std::move(aside->track->decoder);
    return !aside->failure;
}

void GstMediaPlayer::Impl::RunOnWorker(std::function<void()> work) {
    {
        std::lock_guard lock(workersMutex);
        ++workersRunning;
    }
    std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard lock(workersMutex);
        --workersRunning;
        workersDone.notify_all();
    }).detach();
}

void GstMediaPlayer::Impl::LetGo(std::unique_ptr<TrackDecoder> gone) {
    if (!gone) return;
    gone->Retire();
    RunOnWorker(
        [gone = std::shared_ptr<TrackDecoder>(std::move(gone))]() mutable { gone.reset(); });
}

void GstMediaPlayer::Impl::LetGo(std::unique_ptr<PreparedTrack> gone) {
    if (gone) LetGo(std::move(gone->track.decoder));
}

// The open runs here, on a thread of its own: a read of a hung disk holds this thread alone.
void GstMediaPlayer::Impl::StartOpenWorker(const std::shared_ptr<OpenAside>& aside) {
    RunOnWorker([this, aside] {
        std::optional<OpenedTrack> track;
        std::optional<EMCIDeviceError> failure;
        try {
            track = OpenTrack(aside->path, output);
        } catch (const EMCIDeviceError& error) {
            failure = error;
        }
        Finish(aside, std::move(track), std::move(failure));
    });
}

// The opening track is ready (or failed): the commands given meanwhile take effect now.
void GstMediaPlayer::Impl::AdoptOpening(const std::shared_ptr<OpenAside>& aside) {
    if (aside != opening) return;  // taken at once by OpenFile, or dropped since
    opening.reset();
    if (aside->moveToMs >= 0) {
        decoder = std::move(aside->track->decoder);
        // Moved while the track was asked to play there; a later SetPosition moves it again.
        decoderAt = !aside->failure && lastPositionMs == aside->moveToMs ? DecoderAt::Place
                                                                         : DecoderAt::Elsewhere;
        if (mode == PlayerMode::Playing && !(OutputReady() && StartFrom(lastPositionMs)))
            PlaybackFailed();
        return;
    }
    if (aside->failure) {
        gstsupport::LogFailure(aside->path.c_str(), *aside->failure);
        mode = PlayerMode::NotReady;
        notify.PlayEnded(NotifyResult::Failure);
        if (player.OnOpened) player.OnOpened(&*aside->failure);
        return;
    }
    const PlayerMode wanted = mode;
    const int32_t fromMs = lastPositionMs;
    Adopt(std::move(*aside->track));
    if (fromMs > 0) {
        lastPositionMs = std::min(fromMs, lengthMs);
        decoderAt = DecoderAt::Elsewhere;
    }
    if (wanted == PlayerMode::Paused) mode = PlayerMode::Paused;
    if (wanted == PlayerMode::Playing && !(OutputReady() && StartFrom(lastPositionMs)))
        PlaybackFailed();
    if (player.OnOpened) player.OnOpened(nullptr);
}

// What an opening track's worker finds goes with it.
void GstMediaPlayer::Impl::DropOpening() {
    if (!opening) return;
    std::optional<OpenedTrack> found;
    {
        std::lock_guard lock(opening->mutex);
        opening->dropped = true;
        if (opening->finished) found = std::move(opening->track);
    }
    opening.reset();
    if (found) LetGo(std::move(found->decoder));
}

void GstMediaPlayer::Impl::Adopt(OpenedTrack track) {
    decoder = std::move(track.decoder);
    decoderWatch = std::make_unique<BusWatch>(
        decoder->Pipeline(), [this](GstMessage* message) { OnMessage(message, false); });
    lengthMs = track.lengthMs;
    trackName = track.streamName;
    tags = decoder->Tags();
    mode = PlayerMode::Stopped;
    decoderAt = DecoderAt::Place;
    lastPositionMs = 0;
    idleTimer.start();
}

// Opens the prepared track as OpenFile would have: stopped at 0. It is joined behind the last
// sample of the track before, here unless the worker has done it already, and its samples sound
// or are about to; Play goes on from there. Too late for that, it is an opened file like any other.
void GstMediaPlayer::Impl::TakeOver(PreparedTrack prepared) {
    if (!prepared.joinedAt)
        prepared.joinedAt = output.JoinAfter(prepared.after, prepared.track.streamName);
    decoder = std::move(prepared.track.decoder);
    if (prepared.joinedAt) {
        decoder->Run();
        placement = *prepared.joinedAt;
        decoderAt = DecoderAt::Joined;
    } else {
        output.CloseGate();
        decoderAt = DecoderAt::Place;
        idleTimer.start();
    }
    decoderWatch = std::make_unique<BusWatch>(
        decoder->Pipeline(), [this](GstMessage* message) { OnMessage(message, false); });
    lengthMs = prepared.track.lengthMs;
    trackName = prepared.track.streamName;
    tags = decoder->Tags();
    mode = PlayerMode::Stopped;
    lastPositionMs = 0;
}

// A joined track that is not taken over goes with its samples (and the tail before them): every
// command that starts or stops the sound, or opens another file, says what is heard next.
void GstMediaPlayer::Impl::DropNextTrack() {
    std::unique_ptr<PreparedTrack> prepared = next.Drop();
    if (prepared && prepared->joinedAt) output.Flush();
    LetGo(std::move(prepared));
}

// The first Play of a run would otherwise wait for GStreamer to start, for the elements to load
// and for the sound server's connection: over 100 ms. So once the event loop runs (the window
// shows), a thread of its own prepares the output and loads what the decoders are made of; the
// first Open takes the output over (AwaitPreparedOutput), and nothing else touches it until then.
// A prepared output has no stream at the sound server, and sleeps.
void GstMediaPlayer::Impl::PrepareOutputAhead() {
    if (output.Prepared() || IsOpen()) return;
    // GStreamer starts here, on the main thread: its start sets the environment (the ID3 code
    // page), which another thread must never change while this one reads it (fontconfig does,
    // as the window first draws its text).
    try {
        gstsupport::EnsureGstInitialised();
    } catch (const EMCIDeviceError&) {
        return;  // the first Open says why
    }
    preparing = std::async(std::launch::async, [this] {
        try {
            output.Prepare();
            TrackDecoder::LoadElements();
        } catch (const EMCIDeviceError& error) {
            gstsupport::LogFailure("The audio output", error);  // the first Open tries again
        }
    });
}

void GstMediaPlayer::Impl::AwaitPreparedOutput() {
    if (!preparing.valid()) return;
    preparing.get();
    if (output.Prepared()) WatchOutput();
}

// Open needs the output prepared (its format), not started: the sound server's stream clock runs
// from the start, so Play starts it (OutputReady), just before the first samples.
void GstMediaPlayer::Impl::PrepareOutput() {
    AwaitPreparedOutput();
    if (output.Prepared()) return;
    // The watch of an output that broke goes only now: the output may have broken inside it.
    outputWatch.reset();
    output.Prepare();
    WatchOutput();
}

void GstMediaPlayer::Impl::WatchOutput() {
    outputWatch = std::make_unique<BusWatch>(
        output.Pipeline(), [this](GstMessage* message) { OnMessage(message, true); });
}

// Starts the output for Play, building it first when it broke or was released while idle; false
// when it cannot be had.
bool GstMediaPlayer::Impl::OutputReady() {
    try {
        PrepareOutput();
        output.Start();
    } catch (const EMCIDeviceError& error) {
        gstsupport::LogFailure("The audio output", error);
        return false;
    }
    return true;
}

// The stream leaves the sound server; the connection stays, and sleeps, so that the next Play
// opens a stream at once.
void GstMediaPlayer::Impl::ReleaseIdleOutput() {
    if (mode == PlayerMode::Playing) return;
    std::unique_ptr<PreparedTrack> prepared = next.Drop();
    AwaitPreparedOutput();
    output.CloseStream();
    LetGo(std::move(prepared));
}

void GstMediaPlayer::Impl::OnMessage(GstMessage* message, bool fromOutput) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            // The decoder has written the whole track: the end is now known to the sample.
            if (!fromOutput && mode == PlayerMode::Playing) ArmEndTimer();
            break;
        case GST_MESSAGE_ERROR:
            gstsupport::LogFailure(fromOutput ? "The audio output failed" : "Playback failed",
                                   gstsupport::ErrorFromMessage(message));
            if (IsOpen()) NoteHeardPosition();  // where it broke, while the output can still tell
            if (fromOutput)
                OutputFailed();
            else if (IsOpen() && !StartIsPending() && !EndWhereItBroke(message))
                PlaybackFailed();
            break;
        default:
            break;
    }
}

// Takes an error that cuts the playing track short, after part of it was written, as the track's
// end, as a file cut short there has: what was written plays out, and the end is reported once
// its last sample is about to be heard. The decoder's end of stream, which its elements send
// after such an error, says where that is; a decoder that says none is taken to have written all
// once what it wrote is about to play out (OnEndTimer). Later errors of the same decoder belong to
// the same break. False for an error that fails the track, as one does before anything of the
// track was written.
bool GstMediaPlayer::Impl::EndWhereItBroke(GstMessage* message) {
    if (decoderAt == DecoderAt::BrokenOff) return true;
    if (mode != PlayerMode::Playing || decoderAt != DecoderAt::Running ||
        !CutsTrackShort(message) || !GST_CLOCK_TIME_IS_VALID(output.PlayOutWritten(placement)))
        return false;
    decoderAt = DecoderAt::BrokenOff;
    ArmEndTimer();
    return true;
}

// The sound stops and starts here, and the output's recovery moves only here:
//   None            -> ResumePending    a resume (Pause while paused)
//   None            -> RestartPending   the output's stream fails while playing
//   ...Pending      -> None             StartPending has the output and the decoder play again
//                   or Restarted        when it followed a failed stream
//   Restarted       -> None             the stream fails again: the track fails
//   any             -> None             Silence (every command that stops the sound), StartFrom
//   (a pending start that cannot have an output or move the decoder fails the track, through
//   PlaybackFailed and so Silence)

// Silence at once, for every command that stops the sound: what is queued is dropped, the
// decoder stops where it is, and the end is no longer awaited. The position stays where it was
// heard; the stream goes too if nothing plays for a while, or at once if its clock went wrong.
void GstMediaPlayer::Impl::Silence() {
    DropNextTrack();
    NoteHeardPosition();
    const bool clockWentWrong = output.CheckClock();
    recovery = Recovery::None;
    endTimer.stop();
    output.Flush();
    if (clockWentWrong) output.ShutDown();
    idleTimer.start();
    if (decoderAt == DecoderAt::Running || decoderAt == DecoderAt::Joined ||
        decoderAt == DecoderAt::BrokenOff)
        decoderAt = DecoderAt::Elsewhere;
}

// Plays from `positionMs`: joined to what the output still has queued when that is the tail of
// the track before, else at what is heard now. False when the decoder cannot move there.
bool GstMediaPlayer::Impl::StartFrom(int32_t positionMs) {
    DropNextTrack();
    recovery = Recovery::None;
    if (decoderAt != DecoderAt::Place) {
        const std::optional<bool> moved = MoveDecoder(positionMs);
        if (moved == false) return false;
        if (!moved) {
            // Plays there once the decoder is there (AdoptOpening).
            lastPositionMs = positionMs;
            mode = PlayerMode::Playing;
            return true;
        }
    }
    idleTimer.stop();
    placement = output.OpenGate(positionMs, trackName);
    lastPositionMs = positionMs;
    decoderAt = DecoderAt::Running;
    decoder->Run();
    mode = PlayerMode::Playing;
    return true;
}

void GstMediaPlayer::Impl::StartLater(Recovery pending) {
    recovery = pending;
    QMetaObject::invokeMethod(
        &endTimer, [this] { StartPending(); }, Qt::QueuedConnection);
}

// Any command since StartLater has taken over. The track plays on from where it was left, and
// fails when no output can be had or the decoder cannot move there. After a failed stream, the
// output is built afresh (OutputReady), and a second failure fails the track.
void GstMediaPlayer::Impl::StartPending() {
    if (!StartIsPending()) return;
    const bool afterOutputFailed = recovery == Recovery::RestartPending;
    decoderAt = DecoderAt::Elsewhere;
    if (!OutputReady() || !StartFrom(lastPositionMs)) return PlaybackFailed();
    if (afterOutputFailed) recovery = Recovery::Restarted;
}

bool GstMediaPlayer::Impl::StartIsPending() const {
    return recovery == Recovery::ResumePending || recovery == Recovery::RestartPending;
}

// The output's stream failed: closed now (a flush could wait on it for good). A sound server
// that has gone away fails the track, and the output is built afresh at the next Play or Open.
// But the stream also fails now and then while the server answers (pulsesink, on a busy
// machine, just after its stream starts: "Disconnected: OK"); failing the track then would skip
// it, and lose the command that started it. So the output is first built again at once.
void GstMediaPlayer::Impl::OutputFailed() {
    // Not flushed: the joined track's writes stop with the output.
    std::unique_ptr<PreparedTrack> prepared = next.Drop();
    output.ShutDown();
    LetGo(std::move(prepared));
    if (opening) return;  // its start, once ready, builds the output afresh
    if (mode == PlayerMode::Playing && recovery == Recovery::None) {
        endTimer.stop();
        return StartLater(Recovery::RestartPending);
    }
    if (IsOpen() && !StartIsPending()) PlaybackFailed();
}

// Playback broke off (no output, the output went away, the stream is damaged, the decoder cannot
// move): the track stops where it broke and the play request fails; nothing is raised later.
void GstMediaPlayer::Impl::PlaybackFailed() {
    Silence();
    decoderAt = DecoderAt::Elsewhere;
    mode = PlayerMode::Stopped;
    notify.PlayEnded(NotifyResult::Failure);
}

void GstMediaPlayer::Impl::ArmEndTimer() {
    GstClockTime left = output.TimeLeftOfTrack(placement);
    if (!GST_CLOCK_TIME_IS_VALID(left) && decoderAt == DecoderAt::BrokenOff)
        left = output.PlayOutWritten(placement);
    if (!GST_CLOCK_TIME_IS_VALID(left)) return;
    endTimer.start(left > EndLead ? int((left - EndLead + GST_MSECOND - 1) / GST_MSECOND) : 0);
}

void GstMediaPlayer::Impl::OnEndTimer() {
    if (mode != PlayerMode::Playing) return;
    // A decoder that broke off and said no end has written all it will once what it wrote is
    // about to play out: the output has wanted more for a while by then. The track ends there.
    if (decoderAt == DecoderAt::BrokenOff &&
        !GST_CLOCK_TIME_IS_VALID(output.TimeLeftOfTrack(placement))) {
        if (output.PlayOutWritten(placement) > EndLead + GST_MSECOND) return ArmEndTimer();
        output.EndTrackAtWritten(placement);
    }
    if (output.TimeLeftOfTrack(placement) > EndLead + GST_MSECOND) return ArmEndTimer();
    mode = PlayerMode::Stopped;
    decoderAt = DecoderAt::Elsewhere;
    lastPositionMs = lengthMs;
    // A track joined behind this one goes with the idle release, should the window never take it.
    idleTimer.start();
    notify.PlayEnded(NotifyResult::Successful);
}

GstMediaPlayer::GstMediaPlayer(std::string audioSink, std::string applicationName)
    : impl_(std::make_unique<Impl>(*this, std::move(audioSink), std::move(applicationName))) {}

GstMediaPlayer::~GstMediaPlayer() = default;

void GstMediaPlayer::SetOpenWaitMs(int waitMs) { openWaitMs = waitMs; }

void GstMediaPlayer::Open() { impl_->Open(FileName); }

void GstMediaPlayer::Play() { impl_->Play(); }

void GstMediaPlayer::Pause() { impl_->Pause(); }

void GstMediaPlayer::Stop() { impl_->Stop(); }

void GstMediaPlayer::SetPosition(int32_t positionMs) { impl_->SetPosition(positionMs); }

void GstMediaPlayer::Close() {
    if (!impl_->IsOpen()) return;
    impl_->Close();
    impl_->notify.WaitingCommandDone();
}

int32_t GstMediaPlayer::GetLength() {
    impl_->RequireDevice();
    return impl_->lengthMs;
}

bool GstMediaPlayer::Opening() { return impl_->opening && impl_->opening->moveToMs < 0; }

int32_t GstMediaPlayer::GetPosition() { return impl_->IsOpen() ? impl_->Position() : 0; }

PlayerMode GstMediaPlayer::GetMode() { return impl_->mode; }

void GstMediaPlayer::SetNotify(bool notify) { impl_->notify.SetArmed(notify); }

void GstMediaPlayer::SetNextFile(const std::string& path) { impl_->next.SetFile(path); }

TrackTags GstMediaPlayer::GetTags() { return impl_->IsOpen() ? impl_->tags : TrackTags{}; }
