// Threads and teardown: every call comes from the main thread. GStreamer's streaming threads only
// post messages on the pipeline's bus; the bus's poll descriptor sits on a QSocketNotifier, so the
// messages are taken and handled on the main thread in OnBusReadable's one switch. The single
// playbin is kept across Opens; going to READY joins the streaming threads, so whatever is still
// on the bus then belongs to the replaced track and is dropped (DropStaleMessages) before the new
// one starts. The destructor takes the notifier down first, then sets the pipeline to NULL, which
// waits for its threads.
//
// The audio output across Opens: on READY playbin takes its audio sink down to NULL, which for the
// default output closes the sound server connection and makes autoaudiosink probe for a device
// all over again on the next Open (two more connections to PulseAudio, about half of Open's
// time). Close therefore parks the sink in READY with its state locked, inside a bin of our own
// that playbin can take to NULL without it; the next Open unlocks it just before the pipeline
// goes to PAUSED. Anything that takes the pipeline to NULL goes through ShutDown, which lets go of
// it first.

#include "playback/gst/GstMediaPlayer.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <mutex>

#include "playback/NotifyRequests.h"
#include "playback/gst/Mp3Duration.h"
#include "playback/gst/WavDuration.h"

namespace {

constexpr GstClockTime kWaitTimeout = 5 * GST_SECOND;  // for readiness and for waiting commands
constexpr guint kPlayFlagAudio = 1 << 1;               // GstPlayFlags' "audio"

struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;

struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;

// GStreamer's text for the error is the user's message; the debug string is only detail.
EMCIDeviceError ErrorFromGError(const GError* error, const gchar* debug = nullptr) {
    return EMCIDeviceError(
        error && error->message && *error->message ? error->message : "Unknown error code",
        debug ? debug : "");
}

EMCIDeviceError ErrorFromMessage(GstMessage* message) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    return ErrorFromGError(error, debug);
}

// Anything that is not a regular file (a FIFO blocks GStreamer's open for good, a directory or
// device makes no sense to play) is refused here; a missing file is left to GStreamer's text.
void RefuseNonRegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    const char* kind = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a pipe"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "not a regular file";
    throw EMCIDeviceError(
        std::string("Cannot play this item: it is ") + kind + ", not an audio file.", path);
}

void EnsureGstInitialised() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        g_autoptr(GError) error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error))
            failure = error && error->message ? error->message : "GStreamer failed to start.";
    });
    if (!failure.empty()) throw EMCIDeviceError(failure);
}

}  // namespace

struct GstMediaPlayer::Impl {
    Impl(MediaPlayer& player, std::string sinkDescription)
        : notify(player), audioSink(std::move(sinkDescription)) {}
    ~Impl();

    void CreatePipeline();
    void OpenFile(const std::string& path);
    void Close();
    void ReleaseOutput();
    void ShutDown();
    void ParkAfterEnd();
    bool PauseIfPlaying();
    void DropStaleMessages();
    void OnBusReadable();
    void RequireDevice() const;
    bool RecoverFromError();
    bool WaitForState();
    void SeekTo(int32_t positionMs);
    int32_t Position();

    NotifyRequests notify;
    std::string audioSink;
    GstPtr<GstElement> playbin;
    GstPtr<GstBus> bus;
    // Set when the sink is the system default: autoaudiosink quietly plays into a fake sink when
    // no sound server or device answers, which Open must refuse.
    GstPtr<GstElement> autoSink;
    // The sink handed to playbin, and whether Close is holding it in READY (see the top).
    GstPtr<GstElement> outputSink;
    bool outputHeld = false;
    // The output has been found real (not a fake sink) since the pipeline last left NULL.
    bool outputChecked = false;
    std::unique_ptr<QSocketNotifier> busNotifier;

    bool open = false;
    PlayerMode mode = PlayerMode::NotReady;
    int32_t lengthMs = 0;
    int32_t lastPositionMs = 0;
    // The track played to its end: the position is the length, exactly.
    bool atEnd = false;
    // The end was reached while playing and the pipeline was left in PLAYING: pausing it there
    // would only delay the window's move to the next track, which closes it anyway. Any other
    // command pauses it first (ParkAfterEnd), so that a seek does not start playback.
    bool endedWhilePlaying = false;
};

GstMediaPlayer::Impl::~Impl() {
    busNotifier.reset();
    if (playbin) ShutDown();
    if (bus) DropStaleMessages();
}

void GstMediaPlayer::Impl::CreatePipeline() {
    EnsureGstInitialised();
    GstPtr<GstElement> pipeline(gst_element_factory_make("playbin", nullptr));
    if (!pipeline) throw EMCIDeviceError("The GStreamer playbin element is not installed.");
    gst_object_ref_sink(pipeline.get());
    GstElement* sink = nullptr;
    if (audioSink.empty()) {
        sink = gst_element_factory_make("autoaudiosink", nullptr);
        if (!sink) throw EMCIDeviceError("No audio output is installed (autoaudiosink).");
        autoSink.reset(GST_ELEMENT(gst_object_ref(sink)));
    } else {
        g_autoptr(GError) error = nullptr;
        sink = gst_parse_bin_from_description(audioSink.c_str(), TRUE, &error);
        if (!sink) throw ErrorFromGError(error);
    }
    // playbin sets its audio sink to NULL itself when it goes to READY; wrapped in a bin of its
    // own, the real sink can sit that out while Close holds it (see the top).
    outputSink.reset(GST_ELEMENT(gst_object_ref(sink)));
    GstElement* output = gst_bin_new("output");
    gst_bin_add(GST_BIN(output), sink);
    GstPtr<GstPad> sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_element_add_pad(output, gst_ghost_pad_new("sink", sinkPad.get()));
    g_object_set(pipeline.get(), "flags", kPlayFlagAudio, "audio-sink", output, nullptr);

    bus.reset(gst_element_get_bus(pipeline.get()));
    GPollFD pollFd{};
    gst_bus_get_pollfd(bus.get(), &pollFd);
    busNotifier = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
    QObject::connect(busNotifier.get(), &QSocketNotifier::activated, busNotifier.get(),
                     [this] { OnBusReadable(); });
    playbin = std::move(pipeline);
}

void GstMediaPlayer::Impl::DropStaleMessages() {
    while (MessagePtr message{gst_bus_pop(bus.get())}) {
    }
}

// Leaves the pipeline in READY (output kept open) and the bus empty.
void GstMediaPlayer::Impl::Close() {
    open = false;
    mode = PlayerMode::NotReady;
    endedWhilePlaying = false;
    if (!playbin) return;
    GstState current = GST_STATE_NULL;
    gst_element_get_state(playbin.get(), &current, nullptr, 0);
    if (current >= GST_STATE_PAUSED && !outputHeld) {
        // The sink goes to READY on its own first: that also frees a streaming thread waiting in
        // it, which the pipeline's READY then joins.
        gst_element_set_locked_state(outputSink.get(), TRUE);
        outputHeld = true;
        if (gst_element_set_state(outputSink.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
            ReleaseOutput();
    }
    if (gst_element_set_state(playbin.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        ShutDown();
    DropStaleMessages();
}

// Takes everything down to NULL, output included: the next Open looks for an output afresh.
void GstMediaPlayer::Impl::ShutDown() {
    ReleaseOutput();
    gst_element_set_state(playbin.get(), GST_STATE_NULL);
    outputChecked = false;
}

// Hands the held output back to the pipeline, closed, ready for the pipeline's own NULL.
void GstMediaPlayer::Impl::ReleaseOutput() {
    if (!outputHeld) return;
    outputHeld = false;
    gst_element_set_locked_state(outputSink.get(), FALSE);
    gst_element_set_state(outputSink.get(), GST_STATE_NULL);
}

void GstMediaPlayer::Impl::ParkAfterEnd() {
    if (!endedWhilePlaying) return;
    endedWhilePlaying = false;
    gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
    WaitForState();
}

// Pauses a playing pipeline, waiting; false when it was not playing.
bool GstMediaPlayer::Impl::PauseIfPlaying() {
    if (mode != PlayerMode::Playing) return false;
    gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
    WaitForState();
    return true;
}

void GstMediaPlayer::Impl::OpenFile(const std::string& path) {
    RefuseNonRegularFile(path);
    if (!playbin) CreatePipeline();

    g_autoptr(GError) uriError = nullptr;
    g_autofree gchar* uri = gst_filename_to_uri(path.c_str(), &uriError);
    if (!uri) throw ErrorFromGError(uriError);

    // From here on a failure leaves the pipeline in NULL, so that the next Open starts afresh
    // (and looks for an audio output again).
    auto fail = [this](EMCIDeviceError error) -> EMCIDeviceError {
        ShutDown();
        DropStaleMessages();
        return error;
    };

    GstState current = GST_STATE_NULL;
    gst_element_get_state(playbin.get(), &current, nullptr, 0);
    if (current == GST_STATE_NULL) {
        if (gst_element_set_state(playbin.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            MessagePtr error{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)};
            throw fail(error ? ErrorFromMessage(error.get())
                             : EMCIDeviceError("The audio output could not be opened."));
        }
        DropStaleMessages();
    }

    g_object_set(playbin.get(), "uri", uri, nullptr);
    if (outputHeld) {
        outputHeld = false;
        gst_element_set_locked_state(outputSink.get(), FALSE);
    }
    const GstStateChangeReturn change = gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_ASYNC || change == GST_STATE_CHANGE_FAILURE) {
        // A failed change has posted its error already; an async one ends in ASYNC_DONE or ERROR.
        const GstClockTime timeout =
            change == GST_STATE_CHANGE_FAILURE ? 100 * GST_MSECOND : kWaitTimeout;
        MessagePtr message{gst_bus_timed_pop_filtered(
            bus.get(), timeout, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR))};
        if (!message)
            throw fail(change == GST_STATE_CHANGE_FAILURE
                           ? EMCIDeviceError("Unknown error code")
                           : EMCIDeviceError("The file did not become ready to play in time."));
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            throw fail(ErrorFromMessage(message.get()));
    }

    // autoaudiosink picks its real sink only when the stream reaches it during preroll, so only
    // now can we see whether it fell back to a fake one.
    if (!outputChecked && autoSink && GST_IS_CHILD_PROXY(autoSink.get())) {
        GstPtr<GObject> chosen(
            gst_child_proxy_get_child_by_index(GST_CHILD_PROXY(autoSink.get()), 0));
        GstElementFactory* factory = chosen && GST_IS_ELEMENT(chosen.get())
                                         ? gst_element_get_factory(GST_ELEMENT(chosen.get()))
                                         : nullptr;
        if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0)
            throw fail(EMCIDeviceError(
                "No audio output is available: no sound server or sound card answered."));
    }
    outputChecked = true;

    gint64 durationNs = -1;
    if (gst_element_query_duration(playbin.get(), GST_FORMAT_TIME, &durationNs) &&
        durationNs >= 0) {
        lengthMs = static_cast<int32_t>(durationNs / GST_MSECOND);
    } else {
        // MPEG audio without a Xing/LAME header has no duration yet, and the parser's later
        // guess from the first frames' bitrate can be far off: count the frames instead.
        lengthMs = Mp3DurationMs(path).value_or(0);
    }
    if (const std::optional<int32_t> counted = WavFactDurationMs(path)) lengthMs = *counted;
    open = true;
    mode = PlayerMode::Stopped;
    lastPositionMs = 0;
    atEnd = false;
}

void GstMediaPlayer::Impl::OnBusReadable() {
    while (MessagePtr message{gst_bus_pop(bus.get())}) {
        switch (GST_MESSAGE_TYPE(message.get())) {
            case GST_MESSAGE_EOS:
                // An end that a Stop or pause overtook stays unnoticed: the device was not playing.
                if (open && mode == PlayerMode::Playing) {
                    mode = PlayerMode::Stopped;
                    atEnd = true;
                    endedWhilePlaying = true;
                    notify.PlayEnded(NotifyResult::Successful);
                }
                break;
            case GST_MESSAGE_ERROR:
                // Playback broke off (the output went away, the stream is damaged): the track
                // stops where it broke and the play request fails; nothing is raised later.
                if (open) {
                    lastPositionMs = Position();
                    mode = PlayerMode::Stopped;
                    // A broken output (the sound server went away) must be looked for afresh.
                    ShutDown();
                    notify.PlayEnded(NotifyResult::Failure);
                }
                break;
            default:
                break;
        }
    }
}

void GstMediaPlayer::Impl::RequireDevice() const {
    if (!open) throw EMCIDeviceError(NoDeviceOpenMessage);
}

// After a playback error the pipeline is down (OnBusReadable): Play and SetPosition bring it back
// to PAUSED where the track broke off, so that it plays on like any stopped track. False when it
// cannot come back.
bool GstMediaPlayer::Impl::RecoverFromError() {
    GstState current = GST_STATE_NULL;
    gst_element_get_state(playbin.get(), &current, nullptr, 0);
    if (current != GST_STATE_NULL) return true;
    GstStateChangeReturn change = gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_ASYNC) {
        MessagePtr message{gst_bus_timed_pop_filtered(
            bus.get(), kWaitTimeout, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR))};
        if (!message || GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            change = GST_STATE_CHANGE_FAILURE;
    }
    if (change == GST_STATE_CHANGE_FAILURE) {
        ShutDown();
        DropStaleMessages();
        return false;
    }
    SeekTo(lastPositionMs);
    return true;
}

bool GstMediaPlayer::Impl::WaitForState() {
    return gst_element_get_state(playbin.get(), nullptr, nullptr, kWaitTimeout) !=
           GST_STATE_CHANGE_FAILURE;
}

void GstMediaPlayer::Impl::SeekTo(int32_t positionMs) {
    if (gst_element_seek_simple(playbin.get(), GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                gint64(positionMs) * GST_MSECOND))
        WaitForState();
    atEnd = false;
    lastPositionMs = positionMs;
}

int32_t GstMediaPlayer::Impl::Position() {
    if (atEnd) return lengthMs;
    gint64 positionNs = 0;
    if (mode != PlayerMode::NotReady &&
        gst_element_query_position(playbin.get(), GST_FORMAT_TIME, &positionNs)) {
        // Until the end is reached the position stays below the length, so that a poll is never
        // taken for the end.
        const gint64 below = std::max<gint64>(0, gint64(lengthMs) - 1);
        lastPositionMs =
            static_cast<int32_t>(std::clamp<gint64>(positionNs / GST_MSECOND, 0, below));
    }
    return lastPositionMs;
}

GstMediaPlayer::GstMediaPlayer(std::string audioSink)
    : impl_(std::make_unique<Impl>(*this, std::move(audioSink))) {}

GstMediaPlayer::~GstMediaPlayer() = default;

void GstMediaPlayer::Open() {
    impl_->notify.Open(
        impl_->open, [this] { impl_->Close(); }, [this] { impl_->OpenFile(FileName); });
}

void GstMediaPlayer::Play() {
    impl_->RequireDevice();
    if (!impl_->RecoverFromError()) {
        // Still broken: the request fails at once, as a playback error would end it.
        impl_->mode = PlayerMode::Stopped;
        impl_->notify.PlayRequested();
        impl_->notify.PlayEnded(NotifyResult::Failure);
        return;
    }
    impl_->ParkAfterEnd();
    if (impl_->Position() == impl_->lengthMs) impl_->SeekTo(0);
    impl_->atEnd = false;
    gst_element_set_state(impl_->playbin.get(), GST_STATE_PLAYING);
    impl_->mode = PlayerMode::Playing;
    impl_->notify.PlayRequested();
}

void GstMediaPlayer::Pause() {
    impl_->RequireDevice();
    impl_->ParkAfterEnd();
    if (impl_->PauseIfPlaying()) {
        impl_->mode = PlayerMode::Paused;
        impl_->notify.WaitingCommandDone();
    } else if (impl_->mode == PlayerMode::Paused) {
        if (gst_element_set_state(impl_->playbin.get(), GST_STATE_PLAYING) ==
            GST_STATE_CHANGE_FAILURE) {
            Play();
            return;
        }
        impl_->mode = PlayerMode::Playing;
        impl_->notify.PlayRequested();
    }
}

void GstMediaPlayer::Stop() {
    impl_->RequireDevice();
    impl_->ParkAfterEnd();
    impl_->PauseIfPlaying();
    impl_->mode = PlayerMode::Stopped;
    impl_->notify.WaitingCommandDone();
}

void GstMediaPlayer::SetPosition(int32_t positionMs) {
    impl_->RequireDevice();
    impl_->RecoverFromError();
    impl_->ParkAfterEnd();
    impl_->PauseIfPlaying();
    impl_->mode = PlayerMode::Stopped;
    const int32_t target = std::clamp(positionMs, 0, impl_->lengthMs);
    if (target == impl_->lengthMs) {
        // The end itself: nothing to play from there, and Play rewinds from it.
        impl_->atEnd = true;
    } else {
        impl_->SeekTo(target);
    }
    impl_->notify.WaitingCommandDone();
}

int32_t GstMediaPlayer::GetLength() {
    impl_->RequireDevice();
    return impl_->lengthMs;
}

int32_t GstMediaPlayer::GetPosition() { return impl_->open ? impl_->Position() : 0; }

PlayerMode GstMediaPlayer::GetMode() { return impl_->open ? impl_->mode : PlayerMode::NotReady; }

void GstMediaPlayer::SetNotify(bool notify) { impl_->notify.SetArmed(notify); }
