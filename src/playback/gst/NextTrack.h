#pragma once

// The track after the one that plays, opened ahead and joined to its end in time, whatever the
// main thread is doing.
//
// The window tells the player which file comes next (SetFile). When the playing track's decoder
// has written its last sample (TrackWritten, from that decoder's streaming thread, seconds before
// the sample is heard), a worker thread opens that file and prerolls it. The window's Next, at the
// end report a little earlier than the last sample, then takes it (Take) and joins it behind that
// sample itself, without opening anything. Should the main thread be held past that, the worker
// joins it on its own when the last sample is JoinLead away (AudioOutput::JoinAfter): from then on
// its samples follow the tail, sample for sample, and the Next takes the track as it plays.
//
// A new file told, an Open, and every command that silences the output (Drop) cancel what is not
// joined yet. A change of plan reaches the window's Next before the worker joins, unless the main
// thread is held; what has joined stays until the Open of its file takes it, or until Drop hands
// it to the player, which flushes the output's gate before the track goes.
//
// Threads and locks: SetFile, Take and Drop come from the main thread, TrackWritten from a
// decoder's streaming thread; the worker opens the file and destroys what it does not need
// without the lock, and joins under it (the lock comes before the output's). Nothing on the main
// thread waits for the worker, except the destructor for an open under way.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "playback/gst/AudioOutput.h"
#include "playback/gst/TrackDecoder.h"

// A file opened for playing: its decoder prerolled at the start, and what Open reports of it.
struct OpenedTrack {
    std::string path;
    std::unique_ptr<TrackDecoder> decoder;
    int32_t lengthMs = 0;
    // What the sound server lists the stream as while it plays.
    std::string streamName;
};

// Opens `path` into a decoder that writes into `output` (whose format is known: it was started
// once). Throws EMCIDeviceError with the text shown to the user.
OpenedTrack OpenTrack(const std::string& path, AudioOutput& output);

// A track opened ahead, to follow track `after` of the output: prerolled at its start until it
// is joined behind that track's last sample (`joinedAt`), writing into the output from then on.
struct PreparedTrack {
    OpenedTrack track;
    uint64_t after = 0;
    uint64_t plan = 0;
    std::optional<AudioOutput::Placement> joinedAt;
};

class NextTrack {
  public:
    explicit NextTrack(AudioOutput& output);
    ~NextTrack();
    NextTrack(const NextTrack&) = delete;
    NextTrack& operator=(const NextTrack&) = delete;

    // The file that follows the track now open; empty for none. A different file cancels what
    // is not joined yet.
    void SetFile(const std::string& path);
    // For the Open of `path`: the track prepared for it, joined or not, else none (what has
    // joined stays for Drop). The told file is forgotten either way: it followed the track before.
    std::unique_ptr<PreparedTrack> Take(const std::string& path);
    // Cancels what is under way and forgets the track that was written; hands over what was
    // prepared. When it has joined, its samples are queued in the output: the caller flushes the
    // output's gate before it destroys it.
    std::unique_ptr<PreparedTrack> Drop();

    // From a decoder's streaming thread: the track placed as `track` is written to its end.
    void TrackWritten(uint64_t track);

    // How long before the last sample of the track before is heard the worker joins the next one
    // itself: after the end report (so that the window's Next normally takes it first, and a
    // change of plan until then is heard), with room for a busy machine's scheduling.
    static constexpr GstClockTime JoinLead = 100 * GST_MSECOND;

  private:
    void Work();
    bool HasWorkLocked() const;
    void JoinWhenDue(std::unique_lock<std::mutex>& lock);
    // Destroys `track` without holding the lock (its pipeline joins its threads).
    static void DestroyUnlocked(std::unique_lock<std::mutex>& lock,
                                std::unique_ptr<PreparedTrack> track);

    AudioOutput& output_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::string file_;
    // Counts every change of plan: a preparation made under an older one is thrown away.
    uint64_t plan_ = 0;
    // The track written to its end that the file would join; 0 for none.
    uint64_t writtenTrack_ = 0;
    // The last preparation tried, so that a file that failed to open is not tried again.
    uint64_t triedTrack_ = 0;
    uint64_t triedPlan_ = 0;
    bool preparing_ = false;
    std::unique_ptr<PreparedTrack> prepared_;
    std::thread worker_;
};
