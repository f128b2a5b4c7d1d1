#include "playback/gst/GstMediaPlayer.h"

struct GstMediaPlayer::Impl {};

GstMediaPlayer::GstMediaPlayer(std::string) : impl_(std::make_unique<Impl>()) {}
GstMediaPlayer::~GstMediaPlayer() = default;
void GstMediaPlayer::Open() { throw EMCIDeviceError("Unknown error code"); }
void GstMediaPlayer::Play() { throw EMCIDeviceError(NoDeviceOpenMessage); }
void GstMediaPlayer::Pause() { throw EMCIDeviceError(NoDeviceOpenMessage); }
void GstMediaPlayer::Stop() { throw EMCIDeviceError(NoDeviceOpenMessage); }
void GstMediaPlayer::SetPosition(int32_t) { throw EMCIDeviceError(NoDeviceOpenMessage); }
int32_t GstMediaPlayer::GetLength() { throw EMCIDeviceError(NoDeviceOpenMessage); }
int32_t GstMediaPlayer::GetPosition() { return 0; }
PlayerMode GstMediaPlayer::GetMode() { return PlayerMode::NotReady; }
void GstMediaPlayer::SetNotify(bool) {}
