#include "PlaybackFaults.h"

#include <gst/audio/gstaudioclock.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "AudioFixtures.h"

namespace {

std::atomic<bool> breakAtNextBuffer{false};
std::atomic<bool> refuseStartAfterBreak{false};
std::atomic<bool> refuseNextStart{false};
std::atomic<int64_t> lastPlayedMs{-1};
std::atomic<bool> clockJumpPending{false};
std::atomic<int> sinksMade{0};
std::atomic<int> streamsOpen{0};

// Years: what a sound server's stream clock has been seen to come back with after a flush.
constexpr GstClockTime ClockJump = GstClockTime(200'000'000) * GST_SECOND;

struct SviracSink {
    GstBaseSink parent;
    // The sink's own clock: the system's monotonic time, plus a jump once one is asked for.
    GstClock* clock;
    std::atomic<GstClockTime> clockJump;
    // Set and read on the sink's streaming thread only.
    std::string* streamName;
};
struct SviracSinkClass {
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(SviracSink, svirac_sink, GST_TYPE_BASE_SINK)

GstStaticPadTemplate anySink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// The buffers played last, each with the clock time at which its first sample is heard.
struct Played {
    GstClockTime heardAt;
    GstClockTime duration;
    int16_t firstMs;
    std::string streamName;
};
std::mutex playedMutex;
std::vector<Played> played;

void RememberPlayed(GstBaseSink* self, GstBuffer* buffer, int16_t firstMs) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_BUFFER_DURATION_IS_VALID(buffer)) return;
    const GstClockTime running = gst_segment_to_running_time(&self->segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(running)) return;
    const GstClockTime heardAt =
        gst_element_get_base_time(GST_ELEMENT(self)) + running + gst_base_sink_get_latency(self);
    std::lock_guard lock(playedMutex);
    if (played.size() >= 256) played.erase(played.begin(), played.begin() + 128);
    played.push_back({heardAt, GST_BUFFER_DURATION(buffer), firstMs,
                      *reinterpret_cast<SviracSink*>(self)->streamName});
}

// Called when the buffer is due. The tracks that tests play through this sink are time-coded
// (WriteTimeCodeWav): the first sample's value is where in the track the sound comes from now.
GstFlowReturn PlayOrBreak(GstBaseSink* self, GstBuffer* buffer) {
    int16_t first = 0;
    if (gst_buffer_extract(buffer, 0, &first, sizeof first) == sizeof first) {
        RememberPlayed(self, buffer, first);
        lastPlayedMs = first;
    }
    if (!breakAtNextBuffer.exchange(false)) return GST_FLOW_OK;
    refuseNextStart = refuseStartAfterBreak.exchange(false);
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Playback broke off (test fault)."), (nullptr));
    return GST_FLOW_ERROR;
}

gboolean Start(GstBaseSink*) { return !refuseNextStart.exchange(false); }

// A sound server's stream is open from PAUSED on (pulsesink closes it on the way down to READY).
GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) ++streamsOpen;
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(svirac_sink_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY ||
        (transition == GST_STATE_CHANGE_READY_TO_PAUSED && result == GST_STATE_CHANGE_FAILURE))
        --streamsOpen;
    return result;
}

// Names the stream from a tag's title, in order with the buffers, as pulsesink does.
gboolean Event(GstBaseSink* self, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        GstTagList* tags = nullptr;
        gst_event_parse_tag(event, &tags);
        const gchar* title = nullptr;
        if (gst_tag_list_peek_string_index(tags, GST_TAG_TITLE, 0, &title))
            *reinterpret_cast<SviracSink*>(self)->streamName = title;
    }
    return GST_BASE_SINK_CLASS(svirac_sink_parent_class)->event(self, event);
}

GstClockTime ClockTime(GstClock*, gpointer user_data) {
    auto* self = static_cast<SviracSink*>(user_data);
    if (clockJumpPending.exchange(false)) self->clockJump = ClockJump;
    return GstClockTime(g_get_monotonic_time()) * GST_USECOND + self->clockJump;
}

GstClock* ProvideClock(GstElement* element) {
    return GST_CLOCK(gst_object_ref(reinterpret_cast<SviracSink*>(element)->clock));
}

void Finalize(GObject* object) {
    gst_object_unref(reinterpret_cast<SviracSink*>(object)->clock);
    delete reinterpret_cast<SviracSink*>(object)->streamName;
    G_OBJECT_CLASS(svirac_sink_parent_class)->finalize(object);
}

void svirac_sink_class_init(SviracSinkClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    element->provide_clock = ProvideClock;
    element->change_state = ChangeState;
    gst_element_class_add_static_pad_template(element, &anySink);
    gst_element_class_set_static_metadata(element, "svirac test sink", "Sink",
                                          "Plays in real time into nothing; fails on demand",
                                          "svirac tests");
    GST_BASE_SINK_CLASS(klass)->render = PlayOrBreak;
    GST_BASE_SINK_CLASS(klass)->start = Start;
    GST_BASE_SINK_CLASS(klass)->event = Event;
}

void svirac_sink_init(SviracSink* self) {
    gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE);
    self->clock = gst_audio_clock_new("sviracsink-clock", ClockTime, self, nullptr);
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_PROVIDE_CLOCK);
    self->streamName = new std::string;
    ++sinksMade;
}

}  // namespace

namespace fixtures {

void RegisterTestSink() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        gst_element_register(nullptr, "sviracsink", GST_RANK_NONE, svirac_sink_get_type());
    });
}

void BreakPlaybackAtNextBuffer() {
    refuseStartAfterBreak = true;
    breakAtNextBuffer = true;
}

void FailOutputStreamAtNextBuffer() {
    refuseStartAfterBreak = false;
    breakAtNextBuffer = true;
}

void JumpOutputClockAhead() { clockJumpPending = true; }

int SinksMade() { return sinksMade; }

int StreamsOpen() { return streamsOpen; }

uint64_t SinkClockNow() { return uint64_t(g_get_monotonic_time()) * GST_USECOND; }

int32_t HeardMsAt(uint64_t clockTime) {
    std::optional<int32_t> heard;
    // The sink's thread may be late on a busy machine: wait until it has played past that time.
    WaitUntil(
        [&] {
            std::lock_guard lock(playedMutex);
            for (auto it = played.rbegin(); it != played.rend(); ++it) {
                if (it->heardAt > clockTime) continue;
                if (it == played.rbegin() && clockTime >= it->heardAt + it->duration) return false;
                heard = clockTime < it->heardAt + it->duration
                            ? int32_t(it->firstMs + (clockTime - it->heardAt) / GST_MSECOND)
                            : -1;
                return true;
            }
            return false;
        },
        10000, "the sink to play past the time asked for");
    return heard.value_or(-1);
}

int32_t NextPlayedMs() {
    lastPlayedMs = -1;
    WaitUntil([] { return lastPlayedMs >= 0; }, 10000, "the sink to play a buffer");
    return int32_t(lastPlayedMs);
}

std::vector<PlayedBuffer> PlayedBuffers() {
    std::lock_guard lock(playedMutex);
    std::vector<PlayedBuffer> buffers;
    for (const Played& p : played)
        buffers.push_back({p.heardAt, p.duration, p.firstMs, p.streamName});
    return buffers;
}

}  // namespace fixtures
