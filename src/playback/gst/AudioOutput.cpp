#include "playback/gst/AudioOutput.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/gstaudiobasesink.h>
#include <gst/base/gstbasesink.h>

#include <algorithm>

using gstsupport::AddElement;
using gstsupport::GstPtr;

namespace {

constexpr guint64 BytesPerSecond = guint64(AudioOutput::Rate) * AudioOutput::BytesPerFrame;
// How much the app source queues in front of the sink (which holds its own buffer besides):
// enough to ride out a busy main thread or machine; a command never waits for it (commands drop
// it instead). Once it is full, the decoders wait until it has played down to half, so that a
// decoder wakes about once a second, not for every buffer.
constexpr guint64 QueueBytes = BytesPerSecond * 2;
constexpr guint RefillPercent = 50;
// The parts the output queues in, the sink's buffer and the parts the sink is written and asked
// for in (see Wake-ups in the header). Stop, Next and a seek drop what is buffered, so a long
// buffer delays none of them. Measured with an MP3 playing into PulseAudio: 13 wake-ups a second
// against 54 with the sink's defaults (200 ms in 10 ms parts); 1 s parts woke no less and kept
// the sound server busy.
constexpr gsize PartBytes = BytesPerSecond / 2;
constexpr gint64 SinkBufferUs = 2'000'000;
constexpr gint64 SinkPartUs = 500'000;
// How much of a track that starts from silence is queued before the sink is told to start.
constexpr gsize StartBytes = BytesPerSecond / 5;
// A track that follows the queued samples must be written at least this far ahead of what is
// heard for its first sample to land right after them; closer than that, the sink would drop it.
constexpr GstClockTime JoinMargin = 15 * GST_MSECOND;
// How far ahead of what its clock says is heard the sink gets a track's first sample when its
// stream has played (a resume, a seek, Play soon after Stop): PulseAudio's stream reads ahead of
// its clock. The 10 ms are a margin kept from the first measurements, where 5 ms lost 1 to 1.6 ms
// of the first track; but those were of a new stream's start, whose first milliseconds the
// tests' recorder misses whoever plays. A stream that has just been made has read nothing and
// stays corked until the output's gap: its first sample goes where the clock is, with no lead.
constexpr GstClockTime SoundServerLead = 10 * GST_MSECOND;
// How far the output's clock may run ahead of the system's between two readings. A cold start
// legitimately jumps up to about a second; PulseAudio's stream clock, after a flush, now and then
// comes back with a time years ahead and then holds it.
constexpr GstClockTime MostClockLead = 60 * GST_SECOND;

// autoaudiosink quietly plays into a fake sink when no sound server or device answers: that is
// no output for a player.
bool FellBackToFakeSink(GstElement* autoSink) {
    if (!GST_IS_CHILD_PROXY(autoSink)) return false;
    GstPtr<GObject> chosen(gst_child_proxy_get_child_by_index(GST_CHILD_PROXY(autoSink), 0));
    GstElementFactory* factory = chosen && GST_IS_ELEMENT(chosen.get())
                                     ? gst_element_get_factory(GST_ELEMENT(chosen.get()))
                                     : nullptr;
    return !factory || g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0;
}

void NameStream(GstElement* sink, const std::string& applicationName) {
    GstStructure* properties =
        gst_structure_new("properties", "application.name", G_TYPE_STRING, applicationName.c_str(),
                          "application.id", G_TYPE_STRING, "svirac", "application.icon_name",
                          G_TYPE_STRING, "svirac", "media.role", G_TYPE_STRING, "music", nullptr);
    g_object_set(sink, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
}

// The error that the pipeline posted, if any; else `otherwise`.
EMCIDeviceError ErrorOnBus(GstElement* pipeline, const char* otherwise) {
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline));
    gstsupport::MessagePtr error{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)};
    return error ? gstsupport::ErrorFromMessage(error.get()) : EMCIDeviceError(otherwise);
}

// The output's gaps (StartSinkLocked) reach the sink with its clock sync off: it would first
// wait on its clock for the gap's time, and PulseAudio's stream clock stands still while the
// stream waits to start, and now and then comes back from a flush years ahead. The next buffer
// turns sync back on, so that samples are placed by their time as before.
// Other sinks (the tests' recorders) have nothing to start: the gaps stop before them.
// Returns false for a gap that stops here.
bool PassGapsWithoutWaiting(GstPadProbeInfo* info, GstElement* sink) {
    const bool gap = (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) &&
                     GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_GAP;
    if (!GST_IS_AUDIO_BASE_SINK(sink)) return !gap;
    if (gap || (info->type & GST_PAD_PROBE_TYPE_BUFFER))
        gst_base_sink_set_sync(GST_BASE_SINK(sink), !gap);
    return true;
}

// Answers, from the sink's template, whether an audio sink takes the output's format. pulsesink
// answers it, while it has no stream, by making a stream at the sound server just to ask and
// closing it again as the real one opens: round trips in front of every start of a stream that
// was closed. The one format is plain PCM, which the sound server converts for any device.
GstPadProbeReturn AcceptFormatFromTemplate(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ACCEPT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_query_parse_accept_caps(query, &caps);
    gstsupport::CapsPtr sinkTemplate(gst_pad_get_pad_template_caps(pad));
    if (!caps || !gst_caps_is_fixed(caps) || !gst_caps_is_subset(caps, sinkTemplate.get()))
        return GST_PAD_PROBE_OK;
    gst_query_set_accept_caps_result(query, TRUE);
    return GST_PAD_PROBE_HANDLED;
}

// Sets up the sinks inside the output (autoaudiosink has chosen its own by READY):
// - A sink that drops what it has queued (Flush) would otherwise lose its state and wait for new
//   samples before the clock runs on, shifting the running-time line that buffers are stamped on.
// - An audio sink offers its clock only once samples have reached it, so a live pipeline would
//   settle on the system clock and the sink would resample its input to follow it. The pipeline
//   runs on the audio sink's clock instead: the samples reach the sound server untouched, and the
//   running time is what the listener hears.
// - The sound server's stream (PulseAudio's or PipeWire's, through pulsesink) says whose it is
//   and that it is music, so that the desktop's volume controls show it with the program's name
//   and icon and treat it as music. The stream is made once the sink has its format, later.
// - The sink buffers SinkBufferUs in parts of SinkPartUs; it takes the output's gaps without
//   waiting (PassGapsWithoutWaiting); `onData` sees what reaches it.
// Returns the sink that plays the samples (a base sink; null if none).
GstElement* SetUpSinks(GstElement* pipeline, const std::string& applicationName,
                       GstPadProbeCallback onData, gpointer data) {
    GstElement* player = nullptr;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_BASE_SINK(element)) {
            gst_base_sink_set_async_enabled(GST_BASE_SINK(element), FALSE);
            GstPtr<GstPad> pad(gst_element_get_static_pad(element, "sink"));
            if (pad)
                gst_pad_add_probe(pad.get(),
                                  GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER |
                                                  GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                  onData, data, nullptr);
            player = element;
        }
        if (GST_IS_AUDIO_BASE_SINK(element)) {
            GstPtr<GstPad> pad(gst_element_get_static_pad(element, "sink"));
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
                              AcceptFormatFromTemplate, nullptr, nullptr);
            g_object_set(element, "buffer-time", SinkBufferUs, "latency-time", SinkPartUs, nullptr);
            if (GstClock* clock = GST_AUDIO_BASE_SINK(element)->provided_clock)
                gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        }
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties"))
            NameStream(element, applicationName);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return player;
}

}  // namespace

AudioOutput::AudioOutput(std::string sinkDescription, std::string applicationName)
    : sinkDescription_(std::move(sinkDescription)), applicationName_(std::move(applicationName)) {}

AudioOutput::~AudioOutput() { ShutDown(); }

void AudioOutput::Prepare() {
    if (pipeline_) return;
    gstsupport::EnsureGstInitialised();
    if (!caps_)
        caps_.reset(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                        G_TYPE_INT, Rate, "channels", G_TYPE_INT, Channels,
                                        "layout", G_TYPE_STRING, "interleaved", nullptr));
    if (!pending_) pending_.reset(gst_adapter_new());
    GstPtr<GstElement> pipeline(gst_pipeline_new("output"));
    gst_object_ref_sink(pipeline.get());
    GstElement* source = AddElement(pipeline.get(), "appsrc");
    // Live: the output runs on the clock whether or not anything is queued, and a pause does not
    // wait for data. Nothing blocks in the appsrc: Write waits for its need-data call instead,
    // where a closing gate can wake it.
    g_object_set(source, "caps", caps_.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "block",
                 FALSE, "max-bytes", QueueBytes, "min-percent", RefillPercent, "min-latency",
                 gint64(0), nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = OnNeedData;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, this, nullptr);

    GstElement* sink = nullptr;
    const bool defaultOutput = sinkDescription_.empty();
    if (defaultOutput) {
        sink = AddElement(pipeline.get(),
                          defaultSink_.empty() ? "autoaudiosink" : defaultSink_.c_str());
    } else {
        g_autoptr(GError) error = nullptr;
        sink = gst_parse_bin_from_description(sinkDescription_.c_str(), TRUE, &error);
        if (!sink) throw gstsupport::ErrorFromGError(error);
        gst_bin_add(GST_BIN(pipeline.get()), sink);
    }
    if (!gst_element_link(source, sink))
        throw EMCIDeviceError("The audio output does not take the player's sound format.");

    auto fail = [this, &pipeline](EMCIDeviceError error) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        defaultSink_.clear();
        return error;
    };
    if (gst_element_set_state(pipeline.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        throw fail(ErrorOnBus(pipeline.get(), "The audio output could not be opened."));
    if (defaultOutput && defaultSink_.empty() && FellBackToFakeSink(sink))
        throw fail(EMCIDeviceError(
            "No audio output is available: no sound server or sound card answered."));
    GstElement* player = SetUpSinks(pipeline.get(), applicationName_, OnSinkData, this);
    if (!player) throw fail(EMCIDeviceError("The audio output has no sink."));
    if (defaultOutput) defaultSink_ = GST_OBJECT_NAME(gst_element_get_factory(player));
    source_.reset(GST_ELEMENT(gst_object_ref(source)));
    sink_.reset(GST_ELEMENT(gst_object_ref(player)));
    pipeline_ = std::move(pipeline);
}

void AudioOutput::Start() {
    Prepare();
    if (clock_) return;
    auto fail = [this](EMCIDeviceError error) {
        ShutDown();
        defaultSink_.clear();
        return error;
    };
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw fail(ErrorOnBus(pipeline_.get(), "The audio output could not be started."));
    // A live pipeline has chosen its clock once it is PLAYING; the sink itself completes the
    // change with the first samples.
    gst_element_get_state(pipeline_.get(), nullptr, nullptr, 0);
    GstClock* clock = gst_element_get_clock(pipeline_.get());
    if (!clock) throw fail(EMCIDeviceError("The audio output has no clock."));
    std::lock_guard lock(mutex_);
    clock_.reset(clock);
    streamUnread_ = true;
    gateOpen_ = false;
    wantsMore_ = true;
    ForgetQueueLocked();
    ForgetHeardTime();
}

void AudioOutput::CloseStream() {
    if (!clock_) return;
    CloseGate();
    // PAUSED to READY releases the sink's stream; READY keeps its connection.
    gst_element_set_state(pipeline_.get(), GST_STATE_READY);
    std::lock_guard lock(mutex_);
    clock_.reset();
    ForgetQueueLocked();
    ForgetHeardTime();
}

void AudioOutput::ShutDown() {
    if (!pipeline_) return;
    CloseGate();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    pipeline_.reset();
    source_.reset();
    sink_.reset();
    clock_.reset();
    std::lock_guard lock(mutex_);
    ForgetQueueLocked();
    ForgetHeardTime();
}

void AudioOutput::ForgetQueueLocked() {
    writeEnd_ = 0;
    trackEnd_ = GST_CLOCK_TIME_NONE;
    joinedTo_ = 0;
}

void AudioOutput::ForgetHeardTime() {
    lastHeard_ = 0;
    lastHeardAtUs_ = 0;
    clockFaulty_ = false;
    lateShift_ = 0;
}

GstClockTime AudioOutput::HeardTimeLocked() {
    if (!clock_) return 0;
    const GstClockTime now = gst_clock_get_time(clock_.get());
    const GstClockTime base = gst_element_get_base_time(pipeline_.get());
    // A sample is played that long after its running time is reached: the latency that the
    // pipeline has configured in its sink (the pipeline's own figure is only one set by hand).
    const GstClockTime latency = gst_base_sink_get_latency(GST_BASE_SINK(sink_.get()));
    const GstClockTime delay = base + (GST_CLOCK_TIME_IS_VALID(latency) ? latency : 0);
    GstClockTime heard = now > delay ? now - delay : 0;

    const gint64 nowUs = g_get_monotonic_time();
    if (lastHeardAtUs_ != 0) {
        const GstClockTime sinceLast = GstClockTime(nowUs - lastHeardAtUs_) * GST_USECOND;
        if (heard > lastHeard_ + sinceLast + MostClockLead) clockFaulty_ = true;
        if (clockFaulty_) heard = lastHeard_ + sinceLast;
    }
    lastHeard_ = heard;
    lastHeardAtUs_ = nowUs;
    return heard > lateShift_ ? heard - lateShift_ : 0;
}

bool AudioOutput::CheckClock() {
    std::lock_guard lock(mutex_);
    HeardTimeLocked();
    return clockFaulty_;
}

void AudioOutput::NameStreamLocked(const std::string& trackName) {
    if (!source_) return;
    // The title alone: pulsesink names the stream "'title' by 'artist'" from a tag with both.
    GstTagList* title = gst_tag_list_new(GST_TAG_TITLE, trackName.c_str(), nullptr);
    gst_element_send_event(source_.get(), gst_event_new_tag(title));
}

AudioOutput::Placement AudioOutput::OpenGate(int32_t positionMs, const std::string& trackName) {
    std::lock_guard lock(mutex_);
    NameStreamLocked(trackName);
    const GstClockTime now = HeardTimeLocked();
    const bool joins = writeEnd_ > now + JoinMargin;
    GstClockTime start = writeEnd_;
    if (!joins) {
        // Nothing queued is far enough ahead to need the line's old shift: the track is placed on
        // the clock's own line, where it is heard now, or after a tail that is about to end.
        start = std::max(now, writeEnd_) + lateShift_;
        lateShift_ = 0;
    }
    // A start that does not join the queued samples tells the sink to place it by its time, and
    // has its place checked as it reaches the sink (KeepStartWhole).
    discontPending_ = !joins;
    gateOpen_ = true;
    gateStart_ = start;
    framesSinceGate_ = 0;
    writeEnd_ = pushedEnd_ = start;
    trackEnd_ = GST_CLOCK_TIME_NONE;
    joinedTo_ = 0;
    sinkStartOwed_ = !joins;
    return {gint64(start) - gint64(positionMs) * GST_MSECOND, positionMs, ++gateTrack_};
}

std::optional<AudioOutput::Placement> AudioOutput::JoinAfter(uint64_t track,
                                                             const std::string& trackName) {
    std::lock_guard lock(mutex_);
    if (!source_ || !gateOpen_ || gateTrack_ != track || !GST_CLOCK_TIME_IS_VALID(trackEnd_) ||
        trackEnd_ <= HeardTimeLocked() + JoinMargin)
        return std::nullopt;
    NameStreamLocked(trackName);
    joinedTo_ = track;
    joinedToEnd_ = trackEnd_;
    gateStart_ = trackEnd_;
    framesSinceGate_ = 0;
    trackEnd_ = GST_CLOCK_TIME_NONE;
    return Placement{gint64(gateStart_), 0, ++gateTrack_};
}

gint64 AudioOutput::HeardPositionNs(const Placement& placement) {
    std::lock_guard lock(mutex_);
    return gint64(HeardTimeLocked()) - placement.zeroNs;
}

GstClockTime AudioOutput::TimeLeftOfTrack(const Placement& placement) {
    return TimeLeftOf(placement.track);
}

GstClockTime AudioOutput::TimeLeftOf(uint64_t track) {
    std::lock_guard lock(mutex_);
    const GstClockTime end = track == gateTrack_  ? trackEnd_
                             : track == joinedTo_ ? joinedToEnd_
                                                  : GST_CLOCK_TIME_NONE;
    return TimeLeftUntilLocked(end);
}

GstClockTime AudioOutput::TimeLeftUntilLocked(GstClockTime end) {
    if (!GST_CLOCK_TIME_IS_VALID(end)) return GST_CLOCK_TIME_NONE;
    const GstClockTime heard = HeardTimeLocked();
    return end > heard ? end - heard : 0;
}

GstClockTime AudioOutput::PlayOutWritten(const Placement& placement) {
    std::lock_guard lock(mutex_);
    if (placement.track == joinedTo_) return TimeLeftUntilLocked(joinedToEnd_);
    if (placement.track != gateTrack_ || framesSinceGate_ == 0) return GST_CLOCK_TIME_NONE;
    if (gateOpen_ && !GST_CLOCK_TIME_IS_VALID(trackEnd_)) {
        PushPendingLocked();
        StartSinkLocked();
    }
    return TimeLeftUntilLocked(writeEnd_);
}

void AudioOutput::EndTrackAtWritten(const Placement& placement) {
    std::lock_guard lock(mutex_);
    if (!gateOpen_ || placement.track != gateTrack_) return;
    PushPendingLocked();
    StartSinkLocked();
    trackEnd_ = writeEnd_;
    gateOpen_ = false;
    room_.notify_all();
}

void AudioOutput::EndOfTrack(const std::atomic<bool>& retired) {
    uint64_t track = 0;
    {
        std::lock_guard lock(mutex_);
        if (!gateOpen_ || retired) return;
        PushPendingLocked();
        StartSinkLocked();
        trackEnd_ = writeEnd_;
        track = gateTrack_;
    }
    if (OnTrackWritten) OnTrackWritten(track);
}

void AudioOutput::StartSinkLocked() {
    sinkStartOwed_ = false;
    // Queued behind the samples written so far; the sink takes it without waiting on its clock
    // (PassGapsWithoutWaiting).
    gst_element_send_event(source_.get(), gst_event_new_gap(0, GST_CLOCK_TIME_NONE));
}

void AudioOutput::CloseGate() {
    std::lock_guard lock(mutex_);
    if (gateOpen_) PushPendingLocked();
    gateOpen_ = false;
    room_.notify_all();
}

void AudioOutput::Flush() {
    {
        std::lock_guard lock(mutex_);
        if (pending_) gst_adapter_clear(pending_.get());
    }
    CloseGate();
    if (!pipeline_) return;
    {
        std::lock_guard lock(mutex_);
        if (writeEnd_ == 0) return;
    }
    gst_element_send_event(source_.get(), gst_event_new_flush_start());
    gst_element_send_event(source_.get(), gst_event_new_flush_stop(FALSE));
    std::lock_guard lock(mutex_);
    wantsMore_ = true;
    ForgetQueueLocked();
}

GstPadProbeReturn AudioOutput::OnSinkData(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    if (!PassGapsWithoutWaiting(info, GST_PAD_PARENT(pad))) return GST_PAD_PROBE_DROP;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        static_cast<AudioOutput*>(self)->KeepStartWhole(info);
    return GST_PAD_PROBE_OK;
}

void AudioOutput::KeepStartWhole(GstPadProbeInfo* info) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    std::lock_guard lock(mutex_);
    if (!clock_) return;
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) &&
        GST_BUFFER_PTS_IS_VALID(buffer)) {
        const GstClockTime heard = HeardTimeLocked();
        const GstClockTime lead = streamUnread_ ? 0 : SoundServerLead;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        if (pts < heard + lead) lateShift_ += heard + lead - pts;
    }
    streamUnread_ = false;
    if (lateShift_ == 0) return;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) += lateShift_;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
}

void AudioOutput::OnNeedData(GstAppSrc*, guint, gpointer self) {
    auto* output = static_cast<AudioOutput*>(self);
    {
        std::lock_guard lock(output->mutex_);
        output->wantsMore_ = true;
    }
    output->room_.notify_all();
}

bool AudioOutput::Write(GstBuffer* buffer, const std::atomic<bool>& retired) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return !gateOpen_ || wantsMore_; });
    if (!gateOpen_ || retired) {
        gst_buffer_unref(buffer);
        return false;
    }
    framesSinceGate_ += gst_buffer_get_size(buffer) / BytesPerFrame;
    writeEnd_ = gateStart_ + gst_util_uint64_scale_int(framesSinceGate_, GST_SECOND, Rate);
    gst_adapter_push(pending_.get(), buffer);
    // A track's first samples go out at once, and the parts grow from there, so that the sink
    // never waits for samples held back here.
    const gsize pending = gst_adapter_available(pending_.get());
    const guint64 queuedSinceGate = framesSinceGate_ * BytesPerFrame - pending;
    if (pending >= std::min<guint64>(PartBytes, queuedSinceGate)) {
        PushPendingLocked();
        if (sinkStartOwed_ && queuedSinceGate + pending >= StartBytes) StartSinkLocked();
    }
    return true;
}

void AudioOutput::PushPendingLocked() {
    const gsize bytes = gst_adapter_available(pending_.get());
    if (bytes == 0) return;
    GstBuffer* buffer = gst_buffer_make_writable(gst_adapter_take_buffer(pending_.get(), bytes));
    GST_BUFFER_PTS(buffer) = pushedEnd_;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = writeEnd_ - pushedEnd_;
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
    if (discontPending_) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    discontPending_ = false;
    pushedEnd_ = writeEnd_;
    gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
    // Full: the next write waits for the source's need-data call (made once the queue has played
    // down to RefillPercent, from the source's thread, which by then waits for this lock).
    if (gst_app_src_get_current_level_bytes(GST_APP_SRC(source_.get())) >= QueueBytes)
        wantsMore_ = false;
}
