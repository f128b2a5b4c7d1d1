#include "PlaybackFaults.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

#include "AudioFixtures.h"

namespace {

std::atomic<bool> breakAtNextBuffer{false};
std::atomic<bool> failNextResume{false};
std::atomic<int64_t> lastPlayedMs{-1};

struct SviracSink {
    GstBaseSink parent;
};
struct SviracSinkClass {
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(SviracSink, svirac_sink, GST_TYPE_BASE_SINK)

GstStaticPadTemplate anySink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// Called when the buffer is due, so its timestamp is where the sound comes from now.
GstFlowReturn PlayOrBreak(GstBaseSink* self, GstBuffer* buffer) {
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        lastPlayedMs = int64_t(GST_BUFFER_PTS(buffer) / GST_MSECOND);
    if (!breakAtNextBuffer.exchange(false)) return GST_FLOW_OK;
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Playback broke off (test fault)."), (nullptr));
    return GST_FLOW_ERROR;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING && failNextResume.exchange(false))
        return GST_STATE_CHANGE_FAILURE;
    return GST_ELEMENT_CLASS(svirac_sink_parent_class)->change_state(element, transition);
}

void svirac_sink_class_init(SviracSinkClass* klass) {
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &anySink);
    gst_element_class_set_static_metadata(element, "svirac test sink", "Sink",
                                          "Plays in real time into nothing; fails on demand",
                                          "svirac tests");
    element->change_state = ChangeState;
    GST_BASE_SINK_CLASS(klass)->render = PlayOrBreak;
}

void svirac_sink_init(SviracSink* self) { gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE); }

}  // namespace

namespace fixtures {

void RegisterTestSink() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        gst_element_register(nullptr, "sviracsink", GST_RANK_NONE, svirac_sink_get_type());
    });
}

void BreakPlaybackAtNextBuffer() { breakAtNextBuffer = true; }

void FailNextResume() { failNextResume = true; }

int32_t NextPlayedMs() {
    lastPlayedMs = -1;
    WaitUntil([] { return lastPlayedMs >= 0; }, 10000, "the sink to play a buffer");
    return int32_t(lastPlayedMs);
}

}  // namespace fixtures
