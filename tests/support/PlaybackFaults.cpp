#include "PlaybackFaults.h"

#include <gst/audio/gstaudioclock.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

#include "AudioFixtures.h"

namespace {

std::atomic<bool> breakAtNextBuffer{false};
std::atomic<bool> refuseStartAfterBreak{false};
std::atomic<bool> refuseNextStart{false};
std::atomic<int64_t> lastPlayedMs{-1};
std::atomic<bool> clockJumpPending{false};
std::atomic<int> sinksMade{0};

// Years: what a sound server's stream clock has been seen to come back with after a flush.
constexpr GstClockTime kClockJump = GstClockTime(200'000'000) * GST_SECOND;

struct SviracSink {
    GstBaseSink parent;
    // The sink's own clock: the system's monotonic time, plus a jump once one is asked for.
    GstClock* clock;
    std::atomic<GstClockTime> clockJump;
};
struct SviracSinkClass {
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(SviracSink, svirac_sink, GST_TYPE_BASE_SINK)

GstStaticPadTemplate anySink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// Called when the buffer is due. The tracks that tests play through this sink are time-coded
// (WriteTimeCodeWav): the first sample's value is where in the track the sound comes from now.
GstFlowReturn PlayOrBreak(GstBaseSink* self, GstBuffer* buffer) {
    int16_t first = 0;
    if (gst_buffer_extract(buffer, 0, &first, sizeof first) == sizeof first) lastPlayedMs = first;
    if (!breakAtNextBuffer.exchange(false)) return GST_FLOW_OK;
    refuseNextStart = refuseStartAfterBreak.exchange(false);
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Playback broke off (test fault)."), (nullptr));
    return GST_FLOW_ERROR;
}

gboolean Start(GstBaseSink*) { return !refuseNextStart.exchange(false); }

GstClockTime ClockTime(GstClock*, gpointer user_data) {
    auto* self = static_cast<SviracSink*>(user_data);
    if (clockJumpPending.exchange(false)) self->clockJump = kClockJump;
    return GstClockTime(g_get_monotonic_time()) * GST_USECOND + self->clockJump;
}

GstClock* ProvideClock(GstElement* element) {
    return GST_CLOCK(gst_object_ref(reinterpret_cast<SviracSink*>(element)->clock));
}

void Finalize(GObject* object) {
    gst_object_unref(reinterpret_cast<SviracSink*>(object)->clock);
    G_OBJECT_CLASS(svirac_sink_parent_class)->finalize(object);
}

void svirac_sink_class_init(SviracSinkClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    element->provide_clock = ProvideClock;
    gst_element_class_add_static_pad_template(element, &anySink);
    gst_element_class_set_static_metadata(element, "svirac test sink", "Sink",
                                          "Plays in real time into nothing; fails on demand",
                                          "svirac tests");
    GST_BASE_SINK_CLASS(klass)->render = PlayOrBreak;
    GST_BASE_SINK_CLASS(klass)->start = Start;
}

void svirac_sink_init(SviracSink* self) {
    gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE);
    self->clock = gst_audio_clock_new("sviracsink-clock", ClockTime, self, nullptr);
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_PROVIDE_CLOCK);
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

int32_t NextPlayedMs() {
    lastPlayedMs = -1;
    WaitUntil([] { return lastPlayedMs >= 0; }, 10000, "the sink to play a buffer");
    return int32_t(lastPlayedMs);
}

}  // namespace fixtures
