/*
 * Cuts a known number of samples from the start and end of decoded audio as it passes a pad probe.
 * Caps events set the sample format, buffers are shortened, delayed or dropped, and a flush or the
 * end of the stream empties what is held. The end is not known ahead, so the newest samples, as
 * many as the end's padding, are held back until more follow.
 */
#include "playback/gst/PaddingTrim.h"

#include <algorithm>

// Rounds to the nearest nanosecond: 1105 samples at 44100 Hz give 25056689. Without a rate it is
// 0, since the scaling divides by it.
GstClockTime Padding::StartNs() const {
    if (sampleRate <= 0) return 0;
    return gst_util_uint64_scale_int_round(guint64(startSamples), GST_SECOND, sampleRate);
}

PaddingTrim::PaddingTrim(const Padding& padding)
    : padding_(padding), startLeft_(padding.startSamples) {
    gst_audio_info_init(&format_);
}

void PaddingTrim::Watch(GstPad* pad) {
    // Flush events need their own flag, as the downstream one leaves them out. The probe keeps a
    // bare `this`, which must outlive its use by the pad.
    gst_pad_add_probe(
        pad,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                        GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        OnData, this, nullptr);
}

GstPadProbeReturn PaddingTrim::OnData(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* trim = static_cast<PaddingTrim*>(self);
    std::lock_guard lock(trim->mutex_);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) return trim->TrimLocked(info);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (!gst_audio_info_from_caps(&trim->format_, caps))
                gst_audio_info_init(&trim->format_);
            break;
        }
        case GST_EVENT_FLUSH_STOP:
            // A seek: it lands past the start's padding, and the end's is held afresh.
            trim->startLeft_ = 0;
            gst_adapter_clear(trim->held_.get());
            trim->discont_ = true;
            break;
        case GST_EVENT_EOS:
            // What is still held now is the end's padding.
            gst_adapter_clear(trim->held_.get());
            break;
        default:
            break;
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn PaddingTrim::TrimLocked(GstPadProbeInfo* info) {
    const int bytesPerFrame = GST_AUDIO_INFO_BPF(&format_);
    const int rate = GST_AUDIO_INFO_RATE(&format_);
    // Counted in interleaved frames only, which every MPEG audio decoder gives.
    if (bytesPerFrame <= 0 || rate <= 0 ||
        GST_AUDIO_INFO_LAYOUT(&format_) != GST_AUDIO_LAYOUT_INTERLEAVED)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_IS_DISCONT(buffer)) discont_ = true;
    const int64_t frames = int64_t(gst_buffer_get_size(buffer) / guint(bytesPerFrame));
    if (startLeft_ > 0) {
        const int64_t cut = std::min(startLeft_, frames);
        startLeft_ -= cut;
        // Padding can span buffers: of 1681 samples, a buffer of 1152 goes whole and 529 are cut
        // from the next.
        if (cut == frames) return GST_PAD_PROBE_DROP;
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_resize(buffer, gssize(cut * bytesPerFrame), -1);
        if (GST_BUFFER_PTS_IS_VALID(buffer))
            GST_BUFFER_PTS(buffer) += gst_util_uint64_scale_int(guint64(cut), GST_SECOND, rate);
        GST_BUFFER_DURATION(buffer) =
            gst_util_uint64_scale_int(guint64(frames - cut), GST_SECOND, rate);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    if (padding_.endSamples <= 0) return GST_PAD_PROBE_OK;

    GstAdapter* held = held_.get();
    // The adapter takes over this extra reference; the probe's own is released by the pad on a
    // drop, or below once `out` replaces the buffer.
    gst_adapter_push(held, gst_buffer_ref(buffer));
    const gsize keep = gsize(padding_.endSamples) * guint(bytesPerFrame);
    const gsize available = gst_adapter_available(held);
    // All of it may still be the end's padding: it goes on once more follows.
    if (available <= keep) return GST_PAD_PROBE_DROP;
    guint64 distance = 0;
    // Asked before the take, which moves the position. `distance` is the bytes already taken since
    // that timestamp: 2304 bytes at 4 a frame and 48000 Hz add 12 ms.
    GstClockTime pts = gst_adapter_prev_pts(held, &distance);
    if (GST_CLOCK_TIME_IS_VALID(pts))
        pts += gst_util_uint64_scale_int(distance / guint(bytesPerFrame), GST_SECOND, rate);
    const gsize sent = available - keep;
    GstBuffer* out = gst_adapter_take_buffer(held, sent);
    out = gst_buffer_make_writable(out);
    GST_BUFFER_PTS(out) = pts;
    GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) =
        gst_util_uint64_scale_int(sent / guint(bytesPerFrame), GST_SECOND, rate);
    // A discontinuity seen on a buffer dropped or held back is marked on the next one sent.
    if (discont_)
        GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    else
        GST_BUFFER_FLAG_UNSET(out, GST_BUFFER_FLAG_DISCONT);
    discont_ = false;
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = out;
    return GST_PAD_PROBE_OK;
}
