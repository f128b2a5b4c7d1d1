#include "playback/gst/TrackDecoder.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <algorithm>

#include "playback/gst/AudioOutput.h"
#include "playback/gst/LengthLimits.h"
#include "playback/gst/TrackTagReader.h"

using gstsupport::AddElement;
using gstsupport::MessagePtr;

namespace {

// A seek's preroll, on the main thread.
constexpr GstClockTime ReadyTimeout = 5 * GST_SECOND;
// The first preroll runs on the open's own thread, and waits for as long as the file is being
// read: a disk that is slow but moving gets there. Only this long without a single read ends it.
constexpr GstClockTime StalledReadTimeout = 30 * GST_SECOND;

// The decoded sample rates that are played, whatever the container. Below the lowest, the
// resampler makes thousands of output samples of each one decoded (a WAV at 1 Hz: 5 s and
// 370 MB for its first 4 KB); above the highest, its filter grows with the rate (a WAV that
// claims 1 GHz: 1.2 s to set up; 2^31 - 1 Hz: an allocation of 266 GB ends the process).
constexpr int LowestRate = 1000;
constexpr int HighestRate = 768000;

// Sees the decoded format before the converter does: a rate out of range fails the decoder
// there, and its format goes no further, so nothing is resampled.
GstPadProbeReturn RefuseRateOutOfRange(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    int rate = 0;
    if (!structure || !gst_structure_get_int(structure, "rate", &rate) ||
        (rate >= LowestRate && rate <= HighestRate))
        return GST_PAD_PROBE_OK;
    gstsupport::GstPtr<GstElement> converter(gst_pad_get_parent_element(pad));
    GST_ELEMENT_ERROR(converter.get(), STREAM, FORMAT,
                      ("The file's sample rate, %d Hz, is outside the rates this player plays "
                       "(%d to %d Hz).",
                       rate, LowestRate, HighestRate),
                      ("decoded caps: %" GST_PTR_FORMAT, caps));
    return GST_PAD_PROBE_DROP;
}

// uridecodebin's pads appear once it knows the stream; the audio one goes to the converter.
void LinkDecodedPad(GstElement* decoder, GstPad* pad, gpointer converter) {
    g_autoptr(GstCaps) caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!structure || !g_str_has_prefix(gst_structure_get_name(structure), "audio/")) return;
    gstsupport::GstPtr<GstPad> sinkPad(gst_element_get_static_pad(GST_ELEMENT(converter), "sink"));
    if (gst_pad_is_linked(sinkPad.get())) return;
    const GstPadLinkReturn linked = gst_pad_link(pad, sinkPad.get());
    // Posted as the decoder's error, so that the preroll (or playback) fails with it.
    if (GST_PAD_LINK_FAILED(linked))
        GST_ELEMENT_ERROR(decoder, CORE, NEGOTIATION,
                          ("The file's audio cannot be converted for playback."),
                          ("linking the decoded pad failed: %s", gst_pad_link_get_name(linked)));
}

// Every buffer the file's source gives (pushed or pulled) counts as progress of the preroll.
GstPadProbeReturn NoteRead(GstPad*, GstPadProbeInfo*, gpointer lastReadAt) {
    static_cast<std::atomic<GstClockTime>*>(lastReadAt)->store(gst_util_get_timestamp());
    return GST_PAD_PROBE_OK;
}

void WatchSourceReads(GstElement*, GstElement* source, gpointer lastReadAt) {
    gstsupport::GstPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));
    if (pad)
        gst_pad_add_probe(pad.get(),
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_PUSH |
                                          GST_PAD_PROBE_TYPE_PULL),
                          NoteRead, lastReadAt, nullptr);
}

// Keeps the samples of `buffer` (the output's format) that lie in the segment: after an accurate
// seek the first buffer may begin before the place sought, and a container that knows its
// length (Ogg) ends the segment inside the last buffer. Both are compared as sample positions,
// each time rounded to the nearest sample: a timestamp is its sample's time truncated to the
// nanosecond, so a difference of times scaled down to samples (as gst_audio_buffer_clip does) can
// come out one short, and the last buffer of a Vorbis file then keeps a sample more than the file
// holds. The buffer's length is its size: its duration may say one sample less than it holds.
// Takes `buffer`; null when nothing of it is kept.
GstBuffer* ClipToSegment(GstBuffer* buffer, const GstSegment& segment) {
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return buffer;
    auto samplePosition = [](guint64 ns) {
        return gst_util_uint64_scale_round(ns, AudioOutput::Rate, GST_SECOND);
    };
    const guint64 first = samplePosition(GST_BUFFER_PTS(buffer));
    const guint64 end = first + gst_buffer_get_size(buffer) / AudioOutput::BytesPerFrame;
    const guint64 keptFirst = GST_CLOCK_TIME_IS_VALID(segment.start)
                                  ? std::max(first, samplePosition(segment.start))
                                  : first;
    const guint64 keptEnd =
        GST_CLOCK_TIME_IS_VALID(segment.stop) ? std::min(end, samplePosition(segment.stop)) : end;
    if (keptFirst >= keptEnd) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    if (keptFirst == first && keptEnd == end) return buffer;
    // Its timestamps are left as they were: the output stamps what it plays by sample count.
    return gst_audio_buffer_truncate(buffer, AudioOutput::BytesPerFrame, keptFirst - first,
                                     keptEnd - keptFirst);
}

}  // namespace

void TrackDecoder::LoadElements() {
    GList* features = gst_type_find_factory_get_list();
    for (const char* name : {"uridecodebin", "decodebin", "filesrc", "typefind", "audioconvert",
                             "audioresample", "capsfilter", "appsink"}) {
        if (GstPluginFeature* feature = GST_PLUGIN_FEATURE(gst_element_factory_find(name)))
            features = g_list_prepend(features, feature);
    }
    for (GList* item = features; item; item = item->next)
        if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(item->data)))
            gst_object_unref(loaded);
    gst_plugin_feature_list_free(features);
}

TrackDecoder::TrackDecoder(const std::string& uri, AudioOutput& output, const Padding& padding)
    : output_(output) {
    gstsupport::GstPtr<GstElement> pipeline(gst_pipeline_new("decoder"));
    gst_object_ref_sink(pipeline.get());
    GstElement* source = AddElement(pipeline.get(), "uridecodebin");
    GstElement* convert = AddElement(pipeline.get(), "audioconvert");
    GstElement* resample = AddElement(pipeline.get(), "audioresample");
    GstElement* format = AddElement(pipeline.get(), "capsfilter");
    GstElement* sink = AddElement(pipeline.get(), "appsink");
    g_object_set(source, "uri", uri.c_str(), nullptr);
    g_object_set(format, "caps", output.Caps(), nullptr);
    // Not synchronised: the output paces the writes.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1u, nullptr);
    if (!gst_element_link_many(convert, resample, format, sink, nullptr))
        throw EMCIDeviceError("The player's converters do not fit together.");
    g_signal_connect(source, "pad-added", G_CALLBACK(LinkDecodedPad), convert);
    lastReadAt_ = gst_util_get_timestamp();
    g_signal_connect(source, "source-setup", G_CALLBACK(WatchSourceReads), &lastReadAt_);
    gstsupport::GstPtr<GstPad> convertSink(gst_element_get_static_pad(convert, "sink"));
    gst_pad_add_probe(convertSink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, RefuseRateOutOfRange,
                      nullptr, nullptr);
    if (padding.Any()) {
        trim_ = std::make_unique<PaddingTrim>(padding);
        trim_->Watch(convertSink.get());
        startNs_ = padding.StartNs();
    }
    GstAppSinkCallbacks callbacks{};
    callbacks.eos = OnEos;
    callbacks.new_sample = OnNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    pipeline_ = std::move(pipeline);

    auto fail = [this](EMCIDeviceError error) {
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        return error;
    };
    const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    // A failed change has posted its error already; an async one ends in ASYNC_DONE or ERROR.
    gstsupport::GstPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
    if (change == GST_STATE_CHANGE_ASYNC || change == GST_STATE_CHANGE_FAILURE) {
        const bool failed = change == GST_STATE_CHANGE_FAILURE;
        const GstClockTime failedDeadline = gst_util_get_timestamp() + 100 * GST_MSECOND;
        // The file's tags come on the way to the preroll.
        TrackTagReader tagReader;
        for (;;) {
            const GstClockTime now = gst_util_get_timestamp();
            const GstClockTime deadline =
                failed ? failedDeadline : lastReadAt_.load() + StalledReadTimeout;
            // Woken at least once a second to see whether the reads went on meanwhile.
            MessagePtr message{gst_bus_timed_pop_filtered(
                bus.get(), deadline > now ? std::min<GstClockTime>(deadline - now, GST_SECOND) : 0,
                GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_TAG))};
            if (!message && gst_util_get_timestamp() < deadline) continue;
            if (!message)
                throw fail(failed
                               ? EMCIDeviceError("Unknown error code")
                               : EMCIDeviceError("The file did not become ready to play in time."));
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
                throw fail(gstsupport::ErrorFromMessage(message.get()));
            if (GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_TAG) break;
            tagReader.Add(message.get());
        }
        tags_ = tagReader.Tags();
    }
}

TrackDecoder::~TrackDecoder() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }

std::optional<int32_t> TrackDecoder::DurationMs() const {
    gint64 durationNs = -1;
    if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &durationNs) &&
        durationNs >= 0)
        return SaturatingMs(uint64_t(durationNs), GST_SECOND);
    return std::nullopt;
}

bool TrackDecoder::SeekTo(int32_t positionMs) {
    gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    const bool sought =
        gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                gint64(positionMs) * GST_MSECOND + gint64(startNs_));
    if (sought && gstsupport::WaitForState(pipeline_.get(), ReadyTimeout)) return true;
    gstsupport::LogFailure("Seek", EMCIDeviceError(sought ? "The decoder did not preroll in time."
                                                          : "The decoder refused the seek."));
    return false;
}

void TrackDecoder::Run() { gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING); }

GstFlowReturn TrackDecoder::OnNewSample(GstAppSink* appsink, gpointer self) {
    auto* decoder = static_cast<TrackDecoder*>(self);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return GST_FLOW_FLUSHING;
    GstBuffer* buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (segment && segment->format == GST_FORMAT_TIME) buffer = ClipToSegment(buffer, *segment);
    gst_sample_unref(sample);
    if (!buffer) return GST_FLOW_OK;
    return decoder->output_.Write(buffer, decoder->retired_) ? GST_FLOW_OK : GST_FLOW_FLUSHING;
}

// Before the pipeline's end-of-stream message: the output knows the track's end by the time
// the player hears of it.
void TrackDecoder::OnEos(GstAppSink*, gpointer self) {
    auto* decoder = static_cast<TrackDecoder*>(self);
    decoder->output_.EndOfTrack(decoder->retired_);
}
