#pragma once

#include <memory>
#include <string>

#include "playback/MediaPlayer.h"

// The media player on GStreamer: one audio output for the whole run and a decoder per track,
// which writes into it (see the note in GstMediaPlayer.cpp).
class GstMediaPlayer : public MediaPlayer {
  public:
    // `audioSink`: a bin description of the sink to play into (tests choose one, such as
    // "fakesink sync=true"); empty means the system's default audio output.
    // `applicationName`: what the sound server shows for the stream.
    explicit GstMediaPlayer(std::string audioSink = {}, std::string applicationName = "svirac");
    ~GstMediaPlayer() override;

    // How long an Open (or a jump's move of the decoder) waits before it leaves the file opening,
    // for every player of the process: MediaPlayer::OpenWaitMs unless set. Tests of what a
    // quick disk gives, which read a file's length right after its Open, set it long.
    static void SetOpenWaitMs(int waitMs);

    void Open() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SetPosition(int32_t positionMs) override;
    void Close() override;
    int32_t GetLength() override;
    bool Opening() override;
    int32_t GetPosition() override;
    PlayerMode GetMode() override;
    void SetNotify(bool notify) override;
    void SetNextFile(const std::string& path) override;
    TrackTags GetTags() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
