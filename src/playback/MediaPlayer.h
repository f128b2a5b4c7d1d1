#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The modes a player reports, in the order of the classic media-device modes.
enum class PlayerMode { NotReady, Stopped, Playing, Recording, Seeking, Paused, DoorOpen };

// How a command that asked for a notification ended.
enum class NotifyResult { Successful, Superseded, Aborted, Failure };

// Raised by the player when a file cannot be opened or a command needs an open device.
// what() is the text shown to the user.
class EMCIDeviceError : public std::runtime_error {
  public:
    explicit EMCIDeviceError(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}
    // Developer detail (for example GStreamer's debug string); never shown as the message.
    const std::string& Detail() const { return detail_; }

  private:
    std::string detail_;
};

// What the open track's tags say, in UTF-8; empty where they say nothing.
struct TrackTags {
    std::string title;
    std::vector<std::string> artists;
    std::string album;
};

inline constexpr const char* NoDeviceOpenMessage = "No MCI device open";

// The media player as the transport commands use it. Times are milliseconds. All calls come from
// the main thread. A command that "waits" returns after the device has carried it out.
// Notifications are delivered to OnNotify on the main thread through the event queue, never
// inside the call that caused them. Only Open and the check for an open device raise errors: a
// playback error (the output goes away, the stream cannot be played on) stops the track where it
// broke off, as Stop would, and ends a pending play request with Failure; the device stays open
// and the track plays on like any stopped one. A file that cannot be read on mid-track, or whose
// data is damaged from some point, is no such error: what was decoded before it plays, and the
// track ends there as a file cut short does.
class MediaPlayer {
  public:
    virtual ~MediaPlayer() = default;

    // Path (file-system bytes) that the next Open loads; setting it has no other effect.
    std::string FileName;
    // Called for every notification, whatever its outcome.
    std::function<void(NotifyResult)> OnNotify;
    // Called through the event queue when an Open that returned while its file was still opening
    // has ended: with nullptr once the file is ready (its length known), else with the error that
    // Open would have raised, no device being open then.
    std::function<void(const EMCIDeviceError* failure)> OnOpened;

    // How long Open waits for a file that is slow to open (a slow or hung disk) before it returns
    // with the file still opening.
    static constexpr int OpenWaitMs = 100;

    // Closes an open device (a failed close is ignored), then opens FileName, waiting until it
    // is ready: mode Stopped, position 0. Throws EMCIDeviceError and leaves no device open on
    // failure. A file that is not ready within OpenWaitMs is left opening (Opening()): the device
    // counts as open, and the commands act on the track as they would on a ready one, so that
    // they take effect once it is ready (Play plays it, Stop or Pause hold it, SetPosition moves
    // where it starts); its length reads 0 until then. Close and the next Open drop it.
    virtual void Open() = 0;
    // Whether the open track is still opening (see Open).
    virtual bool Opening() { return false; }
    // Plays from the current position to the end without waiting; rewinds first when the
    // position equals the length. Always asks for a notification at the end.
    virtual void Play() = 0;
    // Playing: pauses, waiting; the position holds. Paused: resumes from there, asking for a
    // notification; if resuming fails, runs Play instead. Otherwise nothing.
    virtual void Pause() = 0;
    // Stops, waiting; the position stays.
    virtual void Stop() = 0;
    // Moves to `positionMs`, clamped to [0, length], waiting; playback does not go on by itself
    // (mode Stopped), and Play starts from there.
    virtual void SetPosition(int32_t positionMs) = 0;
    // Closes the open device, waiting: what plays stops, and the commands that need a device
    // raise "No MCI device open" until the next Open. Nothing with none open.
    virtual void Close() = 0;
    // Length of the open track.
    virtual int32_t GetLength() = 0;
    // Playing position; equals GetLength() exactly once the track has played to its end.
    // 0 with no device open.
    virtual int32_t GetPosition() = 0;
    // NotReady with no device open.
    virtual PlayerMode GetMode() = 0;
    // true arms a one-shot request: the next Open, Stop, pause or SetPosition asks for a
    // notification when it completes. Play and a resume ask in any case and use the arm up too.
    // false takes the arm back. The status queries (GetLength, GetPosition, GetMode) leave it.
    virtual void SetNotify(bool notify) = 0;
    // The file (file-system bytes) that will be opened after the open track when it plays to its
    // end; empty when none will. Told ahead, so that the player can join it to the track's last
    // sample without waiting for that Open. Every Open forgets it until it is told again. It
    // changes nothing that a command reports: the Open of that file then finds it joined, and
    // Play goes on from there; any other command (or the Open of another file) drops what was
    // joined.
    virtual void SetNextFile(const std::string& path) = 0;
    // The tags of the open track, as read when it was opened; none with no device open.
    virtual TrackTags GetTags() { return {}; }
};
