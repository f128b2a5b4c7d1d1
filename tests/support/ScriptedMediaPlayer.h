#pragma once

#include <QObject>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "playback/MediaPlayer.h"
#include "playback/NotifyRequests.h"

// A media player with a manual clock: tracks have given lengths, time moves only by Advance(),
// and every command is recorded. It posts the same notifications as the real component.
class ScriptedMediaPlayer : public MediaPlayer {
  public:
    ScriptedMediaPlayer() : notify_(*this) {}

    // Drive methods.
    void AddTrack(const std::string& path, int32_t lengthMs) { lengthsMs_[path] = lengthMs; }
    // The tags that opening `path` reads.
    void SetTags(const std::string& path, TrackTags tags) { tags_[path] = std::move(tags); }
    // Opening `path` fails with `message` (a path never added fails with "Resource not found.").
    void FailOpen(const std::string& path, const std::string& message) {
        openFailures_[path] = message;
    }
    // Opening `path` outlasts Open's wait: Open returns with it opening, until FinishOpening.
    void OpenSlowly(const std::string& path) { slowOpens_.insert(path); }
    // The opening track becomes ready, or fails as FailOpen said (or as a path never added
    // does): what the commands asked meanwhile takes effect, and OnOpened is posted.
    void FinishOpening();
    // Moves playing time on; reaching the end stops the track and completes a pending Play.
    void Advance(int32_t ms);
    // Playback breaks off (a lost output, a damaged file): stopped where it broke, pending Play
    // fails.
    void BreakPlayback();
    // The next resume fails, so Pause runs Play instead.
    void FailNextResume() { failNextResume_ = true; }

    // Commands received, such as "Open a.mp3", "Play", "Pause", "Resume", "Stop",
    // "SetPosition 500" ("Resume" is followed by "Play" when the resume failed).
    std::vector<std::string> Commands;
    bool IsOpen() const { return open_; }
    // The next file as last told (SetNextFile); forgotten by Open, as the real player does.
    std::string NextFile;
    // Playing time left until the end of the track; -1 unless playing.
    int32_t MsUntilEnd() const {
        return open_ && mode_ == PlayerMode::Playing ? lengthMs_ - positionMs_ : -1;
    }

    void Open() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SetPosition(int32_t positionMs) override;
    void Close() override;
    int32_t GetLength() override;
    int32_t GetPosition() override { return open_ ? positionMs_ : 0; }
    bool Opening() override { return open_ && opening_; }
    PlayerMode GetMode() override { return open_ ? mode_ : PlayerMode::NotReady; }
    void SetNotify(bool notify) override { notify_.SetArmed(notify); }
    void SetNextFile(const std::string& path) override { NextFile = path; }
    TrackTags GetTags() override;

  private:
    void RequireDevice() const;
    // Why opening FileName fails; empty when it opens.
    std::string OpenFailure() const;

    NotifyRequests notify_;
    std::map<std::string, int32_t> lengthsMs_;
    std::map<std::string, std::string> openFailures_;
    std::map<std::string, TrackTags> tags_;
    bool open_ = false;
    PlayerMode mode_ = PlayerMode::NotReady;
    int32_t lengthMs_ = 0;
    int32_t positionMs_ = 0;
    bool failNextResume_ = false;
    std::set<std::string> slowOpens_;
    bool opening_ = false;
    QObject openedCalls_;
};
