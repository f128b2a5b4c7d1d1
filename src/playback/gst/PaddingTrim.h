#pragma once

// Drops the samples that an encoder added around a track's audio (its delay and padding, see
// Mp3Trim) from what the decoder decodes, where GStreamer does not drop them itself. It sits on
// the decoded pad, ahead of the converter, and counts at the stream's own rate, so that the cut
// is exact whatever the output's rate:
//   - at the start, from the first sample decoded after the decoder was built: a seek, which
//     always lands past them (TrackDecoder::SeekTo), is clipped to its place as any seek is;
//   - at the end, it holds the last `endSamples` decoded back and drops them at the end of
//     stream, so that the cut follows the stream's true end after a seek too.
// Buffers keep their timestamps on the decoder's own line.
//
// Threads: buffers and the end of stream come on the decoder's streaming thread; a flush comes
// on the thread that seeks, while the streaming thread is held. mutex_ guards what both touch.
// The probe's user data is this object: it must outlive the pipeline of the pad it watches.

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>

// Samples of a decoded stream that are not the file's audio, at the stream's rate.
struct Padding {
    int64_t startSamples = 0;
    int64_t endSamples = 0;
    int sampleRate = 0;
    bool Any() const { return sampleRate > 0 && (startSamples > 0 || endSamples > 0); }
    // Where the file's audio starts on the decoder's own time line.
    GstClockTime StartNs() const;
};

class PaddingTrim {
  public:
    explicit PaddingTrim(const Padding& padding);
    PaddingTrim(const PaddingTrim&) = delete;
    PaddingTrim& operator=(const PaddingTrim&) = delete;

    // Trims what passes `pad` (a decoded audio pad), from the next sample on.
    void Watch(GstPad* pad);

  private:
    static GstPadProbeReturn OnData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    GstPadProbeReturn TrimLocked(GstPadProbeInfo* info);

    const Padding padding_;
    std::mutex mutex_;
    // Guarded by mutex_: the stream's format, the samples still to drop at the start, the last
    // ones decoded (held back), and whether the next buffer sent follows a break in the stream.
    GstAudioInfo format_;
    int64_t startLeft_;
    std::unique_ptr<GstAdapter, void (*)(gpointer)> held_{gst_adapter_new(), g_object_unref};
    bool discont_ = false;
};
