#pragma once

// The track after the one that plays, joined to its end without waiting for the main thread.
//
// The window tells the player which file comes next (SetFile). When the playing track's decoder
// has written its last sample (TrackWritten, from that decoder's streaming thread, seconds before
// the sample is heard), a worker thread opens and prerolls that file and has the output place it
// right behind the track (AudioOutput::JoinAfter): from then on its samples follow the tail, sample
// for sample, however long the main thread is held. The window's Next still runs at the reported
// end: its Open takes the joined track (TakeJoined) and its Play goes on with it.
//
// A new file told, an Open, and every command that silences the output (Drop) cancel a
// preparation that has not joined yet; a preparation finishing after that is thrown away. What
// has joined stays until the Open of its file takes it, or until Drop hands it to the player,
// which closes or flushes the output's gate before the track goes.
//
// Threads and locks: SetFile, TakeJoined and Drop come from the main thread, TrackWritten from a
// decoder's streaming thread; the worker opens the file without the lock, and joins under it (the
// lock comes before the output's). Nothing on the main thread waits for a preparation, except
// the destructor for one under way.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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

// A track joined behind the one before, writing into the output already.
struct JoinedTrack {
    OpenedTrack track;
    AudioOutput::Placement placement;
};

class NextTrack {
  public:
    explicit NextTrack(AudioOutput& output);
    ~NextTrack();
    NextTrack(const NextTrack&) = delete;
    NextTrack& operator=(const NextTrack&) = delete;

    // The file that follows the track now open; empty for none. A different file cancels a
    // preparation that has not joined.
    void SetFile(const std::string& path);
    // For the Open of `path`: the joined track when it is that file, else none (what has joined
    // stays for Drop). The told file is forgotten either way: it followed the track before.
    std::unique_ptr<JoinedTrack> TakeJoined(const std::string& path);
    // Cancels what is under way and forgets the track that was written; hands over what has
    // joined, whose samples are queued in the output: the caller closes or flushes the output's
    // gate before it destroys it.
    std::unique_ptr<JoinedTrack> Drop();
    bool HasJoined();

    // From a decoder's streaming thread: the track placed as `track` is written to its end.
    void TrackWritten(uint64_t track);

  private:
    void Work();
    bool HasWorkLocked() const;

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
    std::unique_ptr<JoinedTrack> joined_;
    std::thread worker_;
};
