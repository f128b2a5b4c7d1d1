#include "PlaybackFaults.h"

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> breakAtNextBuffer{false};
std::atomic<bool> failNextResume{false};

struct SviracFault {
    GstBaseTransform parent;
};
struct SviracFaultClass {
    GstBaseTransformClass parent_class;
};

G_DEFINE_TYPE(SviracFault, svirac_fault, GST_TYPE_BASE_TRANSFORM)

GstStaticPadTemplate anySink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate anySource =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GstFlowReturn PassOrBreak(GstBaseTransform* self, GstBuffer*) {
    if (!breakAtNextBuffer.exchange(false)) return GST_FLOW_OK;
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Playback broke off (test fault)."), (nullptr));
    return GST_FLOW_ERROR;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING && failNextResume.exchange(false))
        return GST_STATE_CHANGE_FAILURE;
    return GST_ELEMENT_CLASS(svirac_fault_parent_class)->change_state(element, transition);
}

void svirac_fault_class_init(SviracFaultClass* klass) {
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &anySink);
    gst_element_class_add_static_pad_template(element, &anySource);
    gst_element_class_set_static_metadata(element, "svirac test fault", "Filter",
                                          "Passes buffers on; fails on demand", "svirac tests");
    element->change_state = ChangeState;
    GST_BASE_TRANSFORM_CLASS(klass)->transform_ip = PassOrBreak;
}

void svirac_fault_init(SviracFault* self) {
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

}  // namespace

namespace fixtures {

void RegisterFaultElement() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        gst_element_register(nullptr, "sviracfault", GST_RANK_NONE, svirac_fault_get_type());
    });
}

void BreakPlaybackAtNextBuffer() { breakAtNextBuffer = true; }

void FailNextResume() { failNextResume = true; }

}  // namespace fixtures
