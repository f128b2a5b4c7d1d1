#pragma once

// One track's decoder, made by each Open: `uridecodebin ! audioconvert ! audioresample !
// capsfilter(the output's format) ! appsink` in a pipeline of its own, with a PaddingTrim ahead of
// the converter for a file whose encoder's padding GStreamer does not drop. While it runs, its
// streaming thread writes the converted samples into the AudioOutput, which paces it; when the
// output's gate closes, the thread stops at its next buffer. The constructor and SeekTo leave it
// PAUSED, prerolled at a place; Run sets it PLAYING, and it stays PLAYING once stopped by the
// gate (its thread idle) until the next SeekTo flushes and prerolls it again. A decoded sample
// rate that the resampler cannot take in reasonable time and memory fails the decoder before
// anything is resampled.
//
// Teardown: the owner closes the output's gate first, so that no streaming thread is held in
// Write; the destructor then takes the pipeline to NULL, which joins its threads.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "playback/gst/GstSupport.h"
#include "playback/gst/PaddingTrim.h"

class AudioOutput;

class TrackDecoder {
  public:
    // Loads what every decoder is made of (its elements and the type finders) ahead of the first
    // one, which would otherwise wait for it; GStreamer must be initialised. Any thread.
    static void LoadElements();

    // Builds the decoder for `uri` and prerolls it at the start, waiting as long as the file is
    // being read; `padding` is dropped from what it decodes, and its positions are the file's
    // audio's from then on. Throws EMCIDeviceError (the decoder's own message when the file
    // cannot be decoded).
    TrackDecoder(const std::string& uri, AudioOutput& output, const Padding& padding = {});
    ~TrackDecoder();
    TrackDecoder(const TrackDecoder&) = delete;
    TrackDecoder& operator=(const TrackDecoder&) = delete;

    GstElement* Pipeline() const { return pipeline_.get(); }
    // The track's length as the decoder reports it, if it does.
    std::optional<int32_t> DurationMs() const;
    // Stops writing and prerolls at `positionMs`, waiting; false when the decoder refused the
    // seek or did not preroll in time.
    bool SeekTo(int32_t positionMs);
    // Writes from where it is prerolled into the output, without waiting.
    void Run();
    // The tags that the file announced while the decoder prerolled.
    const TrackTags& Tags() const { return tags_; }
    // Writes nothing more, from now on, whatever its streaming thread is doing: for a decoder
    // that is let go (and destroyed elsewhere) once the output's gate has closed on it.
    void Retire() { retired_ = true; }

  private:
    static GstFlowReturn OnNewSample(GstAppSink* appsink, gpointer self);
    static void OnEos(GstAppSink* appsink, gpointer self);

    AudioOutput& output_;
    // Before the pipeline, which it outlives.
    std::unique_ptr<PaddingTrim> trim_;
    GstClockTime startNs_ = 0;
    gstsupport::GstPtr<GstElement> pipeline_;
    // When the file's source last gave a buffer (GStreamer's monotonic time).
    std::atomic<GstClockTime> lastReadAt_{0};
    std::atomic<bool> retired_{false};
    TrackTags tags_;
};
