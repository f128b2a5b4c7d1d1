#pragma once

// "sviracfault": a pass-through GStreamer element that a test puts in front of its sink (for
// example "sviracfault ! fakesink sync=true") to make playback fail on demand, as a lost output or
// a damaged stream would. The switches below act on every such element of the process; tests run
// one player at a time.
namespace fixtures {

// Makes the element known to GStreamer (initialising GStreamer first); safe to call again.
void RegisterFaultElement();
// The next buffer that reaches the element fails the stream with an error.
void BreakPlaybackAtNextBuffer();
// The element's next change from PAUSED to PLAYING fails, once.
void FailNextResume();

}  // namespace fixtures
