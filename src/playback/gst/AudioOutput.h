#pragma once

// The one audio output of a run: `appsrc ! sink` in a pipeline of its own, prepared (READY: the
// sound server's connection, no stream) ahead of the first Open or by it, started by Play and kept
// PLAYING while anything plays, so the sound server sees a single stream that does not close
// between tracks, pauses or seeks: those only drop what is queued (Flush). The player closes the
// stream once the output has been idle a few seconds (CloseStream), and the next Play starts it
// again; an output that broke is shut down (ShutDown) and built afresh.
//
// Threads: decoders call Write, and EndOfTrack at their end of stream, from their streaming
// threads; the app source calls OnNeedData from its own; the next track's worker calls JoinAfter
// and TimeLeftOf; everything else comes from the main thread, except a Prepare that the player
// runs on a thread of its own while it calls nothing else. They share the gate (mutex_ and room_):
// while it is closed Write refuses every buffer, and CloseGate returns only once no Write is
// inside, so that after it nothing of the old stream can reach the output.
//
// Pacing: a write that fills the app source's queue leaves the output wanting no more; the next
// Write sleeps on room_ until the source, having played its queue down to half, asks for data
// (need-data) or the gate closes. No timer, and no clock reading on a decoder's thread.
//
// Wake-ups: every part that reaches the sound server wakes the program, and how often the server
// asks for more follows the size of the sink's buffer. So the sink holds 2 s, and the output
// queues what the decoders write in parts of up to half a second (a track's first parts are
// small and grow, so that its start is not held back). PulseAudio's sink starts a stream that is
// new or was flushed only once its buffer is full; a short track, or the end of one, never fills
// it. So once a track that starts from silence has 200 ms queued, and at every track's end, the
// output sends a gap without end behind its samples, on which the sink plays out what it holds.
//
// Naming: the sound server lists the stream under the name of the track that plays. Each time the
// gate opens, the name goes into the app source as a tag (its title alone) ahead of the track's
// first sample, and the sink renames the stream when the tag reaches it, in order with the
// samples: with a start from silence as the track starts to sound, at a gapless join as the tail
// before it plays out. A flush may drop a tag still queued, and a rebuilt sink knows no name:
// the next opening names the stream again.
//
// Lock order: mutex_ comes before the app source's own lock (Write pushes, sends the gap and
// reads the queue's level under it) and the clock's (the heard time is read under it). The app
// source calls need-data with its lock released, so OnNeedData may take mutex_; nothing that
// holds mutex_ waits for a streaming thread.
//
// Time: the output owns the running-time line. Buffers are stamped on it by sample count, so a
// track that starts where the previous one ends follows it sample for sample; OpenGate tells the
// player where its track was put, and the output answers from that what of it is heard and when
// its end will be. What is heard now is the pipeline clock's time minus its base time and the
// sink's latency (the sink's own position query stops at the last rendered sample when the
// output runs dry), less the shift of the track that started last from silence: such a track is
// placed where the clock is as the gate opens, and if its first buffer reaches the sink too late
// to be heard whole, the sink gets it, and what follows it, that much later (KeepStartWhole).

#include <gst/app/gstappsrc.h>
#include <gst/base/gstadapter.h>
#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "playback/gst/GstSupport.h"

class AudioOutput {
  public:
    // The one format every decoder converts to.
    static constexpr int Rate = 44100;
    static constexpr int Channels = 2;
    static constexpr int BytesPerFrame = 2 * Channels;  // S16LE

    // `sinkDescription`: a bin description of the sink (tests choose one); empty means the
    // system's default audio output. `applicationName` names the stream in the sound server.
    AudioOutput(std::string sinkDescription, std::string applicationName);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Builds the output as far as the sound server's connection, without a stream, waiting:
    // GStreamer started, the elements loaded, the sink chosen. Nothing to do once built. Throws
    // EMCIDeviceError when no output can be had. The player may call it on a thread of its own,
    // while it makes no other call.
    void Prepare();
    // Starts the output, preparing it first if need be, waiting; throws as Prepare does. The
    // sound server makes the stream as the app source starts, and its clock runs from then.
    void Start();
    // Closes the stream and keeps the sound server's connection, waiting: the output is back to
    // prepared, and the next Start opens a stream at once. Nothing to do when not started.
    void CloseStream();
    // Takes the output down, closing its stream and connection; the next Prepare or Start builds
    // it afresh.
    void ShutDown();
    bool Prepared() const { return pipeline_ != nullptr; }
    bool Running() const { return clock_ != nullptr; }
    GstElement* Pipeline() const { return pipeline_.get(); }
    // The caps of the one format, owned by the output; made by the first Prepare.
    GstCaps* Caps() const { return caps_.get(); }

    // Where a track was put on the output's running-time line: the running time at which its
    // position 0 is (or would have been) heard, the position it plays from, and which opening of
    // the gate it came through (every OpenGate and JoinAfter counts one up from 1).
    struct Placement {
        gint64 zeroNs = 0;
        int32_t startMs = 0;
        uint64_t track = 0;
    };
    // Called from a decoder's streaming thread once the track behind the gate is written to its
    // end, with that track's number; set before the first Start.
    std::function<void(uint64_t track)> OnTrackWritten;

    // Reads the clock now, as every reading of what is heard does, and tells whether it has gone
    // wrong since the output was built: the sound server's clock came back from a flush years
    // ahead (and would hold there). Until the output is built afresh, what is heard is reckoned on
    // from the last good reading by the system's monotonic clock.
    bool CheckClock();

    // Accepts writes again, for a track that plays from `positionMs`: its first sample goes right
    // after the queued samples while they still reach far enough ahead (the tail of the track
    // before), else where what is heard is now (see KeepStartWhole). From that sample on, the
    // sound server lists the stream as `trackName` (UTF-8).
    Placement OpenGate(int32_t positionMs, const std::string& trackName);
    // From any thread: opens the gate for the next track right behind track `track`, from its
    // start, when that track is written to its end, the gate has stayed open for it, and its last
    // sample is still far enough ahead to be joined. Named as OpenGate does.
    std::optional<Placement> JoinAfter(uint64_t track, const std::string& trackName);
    // Refuses writes from now on; what is queued still plays.
    void CloseGate();
    // Closes the gate and drops everything queued, in the output and the sound server: silence
    // at once. Nothing to do when nothing was written since the last flush.
    void Flush();

    // The position of the track placed at `placement` that is heard now, in nanoseconds: before
    // its start until its first sample sounds, beyond its end once its last one has. A reading of
    // the clock (see CheckClock).
    gint64 HeardPositionNs(const Placement& placement);
    // How long until the last sample of the track placed at `placement` is heard (0 once it has
    // been); GST_CLOCK_TIME_NONE until its decoder has written it all (EndOfTrack), and for a
    // track the output no longer holds. A reading of the clock, once that is known.
    GstClockTime TimeLeftOfTrack(const Placement& placement);
    // The same for the track numbered `track` (see Placement).
    GstClockTime TimeLeftOf(uint64_t track);
    // For the track placed at `placement` when its decoder broke off (a read error): what it has
    // written goes to the sink at once, to be played out although the sink's buffer is not full,
    // and the answer is how long until its last sample written so far is heard. The same as
    // TimeLeftOfTrack once the track is written to its end; GST_CLOCK_TIME_NONE while nothing of it
    // is written since the gate opened for it, and for a track the output no longer holds.
    GstClockTime PlayOutWritten(const Placement& placement);
    // The track placed at `placement`, behind the gate, ends at what its decoder has written: the
    // gate closes, so that nothing more of it comes, and TimeLeftOfTrack knows its end. For a
    // decoder that broke off and says no end of its own.
    void EndTrackAtWritten(const Placement& placement);

    // From a decoder's streaming thread: waits until the output wants more (see Pacing), stamps
    // `buffer` (interleaved frames in the one format) and queues it. Takes the buffer; false when
    // the gate is closed (the decoder should stop) or the decoder is `retired`: one that was let
    // go while its thread was held elsewhere (a read of a hung disk) never writes again, whatever
    // track the gate has opened for since.
    bool Write(GstBuffer* buffer, const std::atomic<bool>& retired);
    // From a decoder's streaming thread at its end of stream: the track written since the gate
    // opened is complete, unless the decoder was retired.
    void EndOfTrack(const std::atomic<bool>& retired);

  private:
    static void OnNeedData(GstAppSrc* source, guint length, gpointer self);
    // What reaches the sink, on the app source's thread: gaps pass without waiting, and the
    // buffers go through KeepStartWhole.
    static GstPadProbeReturn OnSinkData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    // At the first buffer of a start from silence, moves the track later (lateShift_) when the
    // buffer is too close to what is heard; stamps every buffer with the shift.
    void KeepStartWhole(GstPadProbeInfo* info);
    // Running time of the sample that is being heard now: the clock's running time less the
    // sink's latency and lateShift_. Each reading is checked against the last (see CheckClock)
    // and noted.
    GstClockTime HeardTimeLocked();
    // How long until running time `end` is heard: 0 once it has been; GST_CLOCK_TIME_NONE for
    // an end that is not known.
    GstClockTime TimeLeftUntilLocked(GstClockTime end);
    // Nothing is queued any more: no track's end, nothing to join to.
    void ForgetQueueLocked();
    void ForgetHeardTime();
    // Stamps what is pending and queues it in the app source.
    void PushPendingLocked();
    // Has the sink play out what it holds although its buffer is not full.
    void StartSinkLocked();
    // Names the stream from the next sample on (see Naming).
    void NameStreamLocked(const std::string& trackName);

    std::string sinkDescription_;
    std::string applicationName_;
    // The sink that autoaudiosink chose for the default output: later Starts make it directly,
    // rather than have autoaudiosink try it first (a second connection to the sound server).
    std::string defaultSink_;
    gstsupport::CapsPtr caps_;
    gstsupport::GstPtr<GstElement> pipeline_;
    gstsupport::GstPtr<GstElement> source_;  // the appsrc
    gstsupport::GstPtr<GstElement> sink_;    // the sink that plays the samples
    gstsupport::GstPtr<GstClock> clock_;

    std::mutex mutex_;
    std::condition_variable room_;
    bool gateOpen_ = false;
    // The track behind the gate (see Placement), and the one it was joined to, with that one's
    // end, while the output holds both.
    uint64_t gateTrack_ = 0;
    uint64_t joinedTo_ = 0;
    GstClockTime joinedToEnd_ = GST_CLOCK_TIME_NONE;
    // The app source has room: cleared when a write fills it, set by its need-data call.
    bool wantsMore_ = true;
    GstClockTime gateStart_ = 0;
    guint64 framesSinceGate_ = 0;
    // Running time just after the last sample written; 0 when nothing is queued.
    GstClockTime writeEnd_ = 0;
    // writeEnd_ when the track behind the gate was written to its end, else GST_CLOCK_TIME_NONE.
    GstClockTime trackEnd_ = GST_CLOCK_TIME_NONE;
    bool discontPending_ = false;
    // Samples written but not yet queued (see PartBytes), and the running time just after the
    // last sample queued.
    std::unique_ptr<GstAdapter, void (*)(gpointer)> pending_{nullptr, g_object_unref};
    GstClockTime pushedEnd_ = 0;
    // The track behind the gate did not join queued samples, and the sink has not been told to
    // start for it yet (StartSinkLocked).
    bool sinkStartOwed_ = false;
    // How much later than stamped the sink gets the buffers since the last start from silence
    // (see KeepStartWhole).
    GstClockTime lateShift_ = 0;
    // No sample has reached the sink since Start made its stream: nothing of it has been read.
    bool streamUnread_ = false;
    // The last heard time given out, and when (monotonic µs; 0: none yet), on the clock's own line.
    GstClockTime lastHeard_ = 0;
    gint64 lastHeardAtUs_ = 0;
    bool clockFaulty_ = false;
};
