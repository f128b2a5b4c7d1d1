#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "sviracsink": a real-time test sink (like "fakesink sync=true") that tells where in a time-coded
// track the sound it plays comes from, and that fails on demand, as a lost output or a damaged
// stream would. It offers its own clock, as an audio sink does, which can go wrong on demand.
// The functions below act on every such sink of the process; tests run one player at a time.
namespace fixtures {

// Makes the sink known to GStreamer (initialising GStreamer first); safe to call again.
void RegisterTestSink();
// The output is lost: the next buffer that the sink plays fails the stream with an error, and the
// next sink that starts after that fails to start (the sound server is gone for the moment).
void BreakPlaybackAtNextBuffer();
// The next buffer that the sink plays fails the stream with an error, while the sound server
// still answers: a sink started afterwards plays (as pulsesink's stream now and then fails).
void FailOutputStreamAtNextBuffer();
// The clock of the sink that reads it next jumps years ahead and stays there, as a sound server's
// stream clock now and then does after a flush. A sink made afterwards has a sound clock.
void JumpOutputClockAhead();
// How many such sinks have been made so far: one per output that a player builds.
int SinksMade();
// How many such sinks hold a stream now (PAUSED or PLAYING), as a sound server lists them.
int StreamsOpen();
// The sink's clock now (its own, without a jump), in the clock's time.
uint64_t SinkClockNow();
// The time code (ms) that the sink sounds at sink clock time `clockTime`: each sample is heard at
// its running time plus the pipeline's latency after the base time, as a sound card plays it.
// Waits (bounded) for the sink's thread to reach that time; -1 when nothing sounds then.
int32_t HeardMsAt(uint64_t clockTime);
// Waits (bounded) for the sink to play its next buffer and returns that buffer's place in the
// track in ms; -1 when none came.
int32_t NextPlayedMs();
// A buffer that the sink has played: the clock time at which its first sample is heard, how long
// it sounds, that first sample's time code, and the stream's name as that sink had it then (the
// title of the last tag to reach it, as pulsesink names its stream; empty before any).
struct PlayedBuffer {
    uint64_t heardAt;
    uint64_t duration;
    int32_t firstMs;
    std::string streamName;
};
// The buffers that the sink has played lately (the last few seconds), oldest first.
std::vector<PlayedBuffer> PlayedBuffers();

}  // namespace fixtures
